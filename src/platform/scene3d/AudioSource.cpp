#include "platform/scene3d/AudioSource.h"

#include <nlohmann/json.hpp>

namespace ovrenta {

void AudioSource::start() {
  if (playOnAwake) play();
}

void AudioSource::dump(nlohmann::json& out) const {
  out["clip"] = clip;
  out["playing"] = playing_;
}

}  // namespace ovrenta
