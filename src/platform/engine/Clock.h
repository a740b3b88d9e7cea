#pragma once

#include <chrono>

namespace ovrenta {

enum class TimeMode { Real, Virtual };

// App time. Virtual time advances by a fixed 1/60 s per frame so that waits
// cost no wall time in headless runs; real time follows the steady clock.
class Clock {
 public:
  explicit Clock(TimeMode mode = TimeMode::Virtual) : mode_(mode) {}

  TimeMode mode() const { return mode_; }
  double now() const { return now_; }
  double deltaTime() const { return delta_; }
  long frameCount() const { return frames_; }

  // The time until the next frame does not count: that frame lasts one 60th of a second, as
  // the first one does (the app was away meanwhile).
  void skipGap() { started_ = false; }

  void beginFrame() {
    if (mode_ == TimeMode::Virtual) {
      delta_ = 1.0 / 60.0;
    } else {
      auto t = std::chrono::steady_clock::now();
      delta_ = started_ ? std::chrono::duration<double>(t - last_).count() : 1.0 / 60.0;
      last_ = t;
      started_ = true;
    }
    now_ += delta_;
    ++frames_;
  }

 private:
  TimeMode mode_;
  double now_ = 0;
  double delta_ = 0;
  long frames_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace ovrenta
