#pragma once

#include <string>

#include "platform/engine/Component.h"

namespace ovrenta {

// A sound attached to an object: its clip, and play and stop. Output belongs to the audio
// backend; scene dumps show whether it plays.
class AudioSource : public Component {
 public:
  std::string clip;
  bool playOnAwake = false;
  bool loop = false;

  void play() { playing_ = true; }
  void stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }

  void start() override;
  void dump(nlohmann::json& out) const override;

 private:
  bool playing_ = false;
};

}  // namespace ovrenta
