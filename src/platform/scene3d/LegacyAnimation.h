#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace ovrenta {

// Key frames of one property of one node, found by name below the animated object.
struct AnimationChannel {
  // Weights: the morph target weights of the node's skinned mesh.
  enum class Property { Translation, Rotation, Scale, Weights };
  std::string node;
  Property property = Property::Translation;
  std::vector<float> times;  // seconds, rising
  // 3 a key (translation, scale), 4 (rotation x, y, z, w) or one a morph target (weights)
  std::vector<float> values;
};

struct AnimationClip {
  std::string name;
  float length = 0;  // seconds: the last key of any channel
  std::vector<AnimationChannel> channels;
};

// A clip player that moves the nodes below its object: play starts the default clip from its
// beginning, stop halts it where it is.
class LegacyAnimation : public Component {
 public:
  std::shared_ptr<const AnimationClip> clip;  // the default clip
  bool playAutomatically = false;
  bool loop = true;

  void play();
  void stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  float time() const { return time_; }

  void start() override;
  void update() override;
  void dump(nlohmann::json& out) const override;

  // Puts every channel's node where the clip has it at time `t`.
  void sample(float t);

 private:
  bool playing_ = false;
  float time_ = 0;
};

}  // namespace ovrenta
