#pragma once

#include <deque>
#include <map>
#include <vector>

#include "platform/engine/Math.h"

namespace ovrenta {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
  int id = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position;  // screen pixels, origin bottom-left
  Vec2 delta;     // movement since the touch's previous report
};

// Touches of the current frame. Drivers queue raw touches; each frame takes
// the next batch, so a drag spread over frames arrives frame by frame.
class Input {
 public:
  void queue(std::vector<Touch> frameTouches) { pending_.push_back(std::move(frameTouches)); }
  void beginFrame() {
    current_.clear();
    if (!pending_.empty()) {
      current_ = std::move(pending_.front());
      pending_.pop_front();
    }
    for (auto& t : current_) {
      auto it = last_.find(t.id);
      t.delta =
          (it != last_.end() && t.phase != TouchPhase::Began) ? t.position - it->second : Vec2{};
      if (t.phase == TouchPhase::Ended)
        last_.erase(t.id);
      else
        last_[t.id] = t.position;
    }
  }
  const std::vector<Touch>& touches() const { return current_; }
  int touchCount() const { return static_cast<int>(current_.size()); }
  bool pendingTouches() const { return !pending_.empty(); }

 private:
  std::deque<std::vector<Touch>> pending_;
  std::vector<Touch> current_;
  std::map<int, Vec2> last_;
};

}  // namespace ovrenta
