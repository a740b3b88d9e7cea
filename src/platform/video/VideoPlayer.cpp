#include "platform/video/VideoPlayer.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/audio/AudioMixer.h"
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

// Frames the worker decodes ahead: enough to ride out a slow frame, few enough for memory.
constexpr std::size_t kFramesAhead = 4;
// Sound fed ahead of the output under a clock stepped by hand: more than a frame of the loop.
constexpr std::int64_t kSoundAhead = kSoundRate / 10;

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
  decoder_ = std::make_unique<VideoPrefetcher>(std::move(*opened), kFramesAhead);
  damageReported_ = false;
  resetClock();
  if (decoder_->info().hasAudio) {
    mixer_ = runtime().service<AudioMixer>();
    if (mixer_ != nullptr) sound_ = mixer_->openStream(volume);
  }
}

void VideoPlayer::play() {
  load();
  if (ranToEnd_) restart();
  state_ = VideoState::Playing;
  updateSoundPause();
  feedSound();
  advance(0);
  show();
}

void VideoPlayer::stop() {
  if (state_ != VideoState::Playing && !ranToEnd_) return;
  state_ = VideoState::Stopped;
  updateSoundPause();
  restart();
  show();
}

void VideoPlayer::unload() {
  state_ = VideoState::Unloaded;
  closeSound();
  decoder_.reset();
  frame_.reset();
  resetClock();
}

void VideoPlayer::update() {
  if (state_ != VideoState::Playing || !decoder_) return;
  feedSound();
  double step = runtime().clock().deltaTime();
  // The soundtrack's clock leads: the pictures follow it, and wait when it waits.
  if (auto sound = soundTime()) step = *sound - time_;
  bool changed = advance(step);
  if (state_ != VideoState::Playing) updateSoundPause();
  if (changed) show();
}

void VideoPlayer::onDestroy() {
  closeSound();
}

void VideoPlayer::closeSound() {
  if (mixer_ != nullptr) mixer_->stop(sound_);
  mixer_ = nullptr;
  sound_ = 0;
}

void VideoPlayer::onApplicationPause(bool paused) {
  appPaused_ = paused;
  updateSoundPause();
}

void VideoPlayer::updateSoundPause() {
  if (mixer_ != nullptr) mixer_->setPaused(sound_, appPaused_ || state_ != VideoState::Playing);
}

void VideoPlayer::feedSound() {
  if (mixer_ == nullptr || !decoder_) return;
  mixer_->setVolume(sound_, volume);
  bool stepped = runtime().clock().mode() == TimeMode::Virtual;
  while (true) {
    for (const SoundChunk& chunk : decoder_->takeSound()) {
      if (soundBase_ < 0) {
        soundBase_ = mixer_->played(sound_) + mixer_->queued(sound_);
        soundZero_ = chunk.time > 0 ? chunk.time : 0;
      }
      mixer_->feed(sound_, chunk.samples);
    }
    // A clock stepped by hand never lets the sound run dry while the worker can decode more.
    if (!stepped || mixer_->queued(sound_) >= kSoundAhead || !decoder_->waitForMore()) break;
  }
}

std::optional<double> VideoPlayer::soundTime() const {
  if (mixer_ == nullptr || soundBase_ < 0) return std::nullopt;
  std::int64_t played = mixer_->played(sound_);
  if (played < soundBase_) return std::nullopt;
  // A soundtrack that ran dry (it ended before the pictures, or its next sound is not decoded
  // yet) leaves them to the frame clock until it goes on.
  if (mixer_->queued(sound_) == 0) return std::nullopt;
  return soundZero_ + static_cast<double>(played - soundBase_) / kSoundRate;
}

void VideoPlayer::resetClock() {
  soundBase_ = -1;
  next_.reset();
  frameIndex_ = -1;
  time_ = 0;
  frameTime_ = 0;
  decoderDone_ = false;
  ranToEnd_ = false;
}

void VideoPlayer::restart() {
  time_ = 0;
  // What was fed of the run that was cut short is not heard.
  if (mixer_ != nullptr) mixer_->clearStream(sound_);
  if (!rewindDecoder()) return;
  advance(0);
}

bool VideoPlayer::rewindDecoder() {
  double time = time_;
  resetClock();
  time_ = time;
  if (!decoder_) return false;
  decoder_->rewind();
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
  FrameWait wait = runtime().clock().mode() == TimeMode::Virtual ? FrameWait::UntilDecoded
                                                                 : FrameWait::IfDecoded;
  while (true) {
    if (!next_ && !decoderDone_) {
      auto taken = decoder_->next(wait);
      if (!taken) break;  // not decoded yet: the frame shown stays
      auto& decoded = taken->frame;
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
  if (auto* raw = object().getComponent<RawImage>()) {
    raw->setTexture(frame_, url);
    raw->premultiplied = hasAlpha();
  }
  for (Object* target : renderTargets) {
    if (target == nullptr) continue;
    if (auto* renderer = target->getComponent<MeshRenderer>()) {
      renderer->material.setMainTexture(frame_, url);
      // A video with alpha shows what is behind its clear parts.
      if (hasAlpha()) renderer->material.transparent = renderer->material.premultiplied = true;
    } else if (auto* image = target->getComponent<RawImage>()) {
      image->setTexture(frame_, url);
      image->premultiplied = hasAlpha();
    }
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
