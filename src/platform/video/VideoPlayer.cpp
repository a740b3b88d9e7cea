#include "platform/video/VideoPlayer.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/ui/RawImage.h"
#include "platform/video/VideoDecoderModule.h"

namespace ovrenta {

namespace {

// Frame times and the player's clock are sums of doubles: a frame due at 0.1 s is shown on
// the sixth 1/60 s frame even though six sixtieths add up to a hair under 0.1.
constexpr double kTimeSlack = 1e-6;

constexpr std::string_view kFileScheme = "file://";

Result<std::filesystem::path> fileOf(const std::string& url) {
  if (url.starts_with(kFileScheme)) return std::filesystem::path(url.substr(kFileScheme.size()));
  if (url.find("://") != std::string::npos) return fail(url + ": only files can be played");
  return std::filesystem::path(url);
}

}  // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::start() {
  if (playOnAwake && !url.empty()) play();
}

void VideoPlayer::load() {
  if (state_ != VideoState::Unloaded) return;
  state_ = VideoState::Prepared;
  open();
}

void VideoPlayer::open() {
  if (url.empty()) return;
  auto file = fileOf(url);
  if (!file) {
    runtime().log().error("video: " + file.error().message);
    return;
  }
  // A relative path names one of the app's own files, in its assets folder.
  if (file->is_relative()) *file = runtime().assetsDir() / *file;
  auto opened = openVideoFile(*file);
  if (!opened) {
    runtime().log().error("video: " + opened.error().message);
    return;
  }
  decoder_ = std::move(*opened);
  damageReported_ = false;
  resetClock();
}

void VideoPlayer::play() {
  load();
  if (ranToEnd_) restart();
  state_ = VideoState::Playing;
  advance(0);
  show();
}

void VideoPlayer::stop() {
  if (state_ != VideoState::Playing && !ranToEnd_) return;
  state_ = VideoState::Stopped;
  restart();
  show();
}

void VideoPlayer::unload() {
  state_ = VideoState::Unloaded;
  decoder_.reset();
  frame_.reset();
  resetClock();
}

void VideoPlayer::update() {
  if (state_ != VideoState::Playing || !decoder_) return;
  if (advance(runtime().clock().deltaTime())) show();
}

void VideoPlayer::resetClock() {
  next_.reset();
  frameIndex_ = -1;
  time_ = 0;
  frameTime_ = 0;
  decoderDone_ = false;
  ranToEnd_ = false;
}

void VideoPlayer::restart() {
  time_ = 0;
  if (!rewindDecoder()) return;
  advance(0);
}

bool VideoPlayer::rewindDecoder() {
  double time = time_;
  resetClock();
  time_ = time;
  if (!decoder_) return false;
  if (auto rewound = decoder_->rewind(); !rewound) {
    reportDamage(rewound.error());
    decoderDone_ = true;
    return false;
  }
  return true;
}

void VideoPlayer::reportDamage(const Error& error) {
  // A damaged file would say the same on every loop.
  if (damageReported_) return;
  damageReported_ = true;
  runtime().log().error("video: " + error.message);
}

bool VideoPlayer::advance(double seconds) {
  if (!decoder_) return false;
  time_ += seconds;
  bool changed = false;
  while (true) {
    if (!next_ && !decoderDone_) {
      auto decoded = decoder_->next();
      if (!decoded) {
        // What played so far stands; the video ends where its data does.
        reportDamage(decoded.error());
        decoderDone_ = true;
      } else if (!*decoded) {
        decoderDone_ = true;
      } else {
        next_ = std::move(**decoded);
      }
    }
    if (next_) {
      if (next_->time > time_ + kTimeSlack) break;
      frameTime_ = next_->time;
      frame_ = std::make_shared<const Picture>(std::move(next_->picture));
      next_.reset();
      ++frameIndex_;
      changed = true;
      continue;
    }
    // Past the last frame, which lasts one frame period.
    if (frameIndex_ < 0) break;
    double end = frameTime_ + frameLength();
    if (time_ + kTimeSlack < end) break;
    if (!isLooping) {
      state_ = VideoState::Stopped;
      ranToEnd_ = true;
      break;
    }
    double over = std::fmod(time_ - end, end);
    time_ = over < 0 ? 0 : over;
    if (!rewindDecoder()) {
      state_ = VideoState::Stopped;
      ranToEnd_ = true;
      break;
    }
  }
  return changed;
}

double VideoPlayer::frameLength() const {
  double rate = decoder_ ? decoder_->info().frameRate : 0;
  return rate > 0 ? 1.0 / rate : 1.0 / 25.0;
}

void VideoPlayer::show() {
  if (!frame_) return;
  // A player beside a raw image (a video panel on a canvas) shows its frames there.
  if (auto* raw = object().getComponent<RawImage>()) raw->setTexture(frame_, url);
  for (Object* target : renderTargets) {
    if (target == nullptr) continue;
    if (auto* renderer = target->getComponent<MeshRenderer>())
      renderer->material.setMainTexture(frame_, url);
    else if (auto* image = target->getComponent<RawImage>())
      image->setTexture(frame_, url);
  }
}

int VideoPlayer::frameWidth() const {
  return decoder_ ? decoder_->info().width : 0;
}

int VideoPlayer::frameHeight() const {
  return decoder_ ? decoder_->info().height : 0;
}

bool VideoPlayer::hasAlpha() const {
  return decoder_ && decoder_->info().hasAlpha;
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
  out["frame"] = frameIndex_;
  out["width"] = frameWidth();
  out["height"] = frameHeight();
  out["alpha"] = hasAlpha();
}

}  // namespace ovrenta
