#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace ovrenta {

class Object;

enum class VideoState { Unloaded, Prepared, Playing, Stopped };

// A video-texture player: a file URL, the objects whose material shows the
// frames, and load, play, stop and unload. Scene dumps show its URL and state.
class VideoPlayer : public Component {
 public:
  std::string url;
  bool playOnAwake = false;
  bool isLooping = true;
  std::vector<Object*> renderTargets;

  void load();
  void play();
  void stop();
  void unload();
  VideoState state() const { return state_; }
  bool isPlaying() const { return state_ == VideoState::Playing; }
  static const char* stateName(VideoState state);

  void start() override;
  void dump(nlohmann::json& out) const override;

 private:
  VideoState state_ = VideoState::Unloaded;
};

}  // namespace ovrenta
