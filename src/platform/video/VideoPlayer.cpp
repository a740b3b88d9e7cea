#include "platform/video/VideoPlayer.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"

namespace ovrenta {

void VideoPlayer::start() {
  if (playOnAwake && !url.empty()) play();
}

void VideoPlayer::load() {
  if (state_ == VideoState::Unloaded) state_ = VideoState::Prepared;
}

void VideoPlayer::play() {
  load();
  state_ = VideoState::Playing;
}

void VideoPlayer::stop() {
  if (state_ == VideoState::Playing) state_ = VideoState::Stopped;
}

void VideoPlayer::unload() {
  state_ = VideoState::Unloaded;
}

const char* VideoPlayer::stateName(VideoState state) {
  switch (state) {
    case VideoState::Unloaded:
      return "unloaded";
    case VideoState::Prepared:
      return "prepared";
    case VideoState::Playing:
      return "playing";
    case VideoState::Stopped:
      return "stopped";
  }
  return "unloaded";
}

void VideoPlayer::dump(nlohmann::json& out) const {
  out["url"] = url;
  out["state"] = stateName(state_);
  out["looping"] = isLooping;
  auto targets = nlohmann::json::array();
  for (const Object* o : renderTargets)
    if (o != nullptr) targets.push_back(o->path());
  out["renderTargets"] = targets;
}

}  // namespace ovrenta
