#include "platform/scene3d/AudioSource.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/audio/AudioMixer.h"
#include "platform/audio/SoundFile.h"
#include "platform/engine/Runtime.h"

namespace ovrenta {

namespace {
constexpr std::string_view kFileScheme = "file://";
}  // namespace

void AudioSource::start() {
  if (playOnAwake) play();
}

void AudioSource::play() {
  stop();
  playing_ = true;
  AudioMixer* mixer = runtime().service<AudioMixer>();
  if (mixer == nullptr || clip.empty()) return;
  if (decoded_ != clip) {
    decoded_ = clip;
    failed_ = false;
    samples_.reset();
    std::string path = clip.starts_with(kFileScheme) ? clip.substr(kFileScheme.size()) : clip;
    auto loaded = loadSoundFile(path);
    if (!loaded) {
      failed_ = true;
      runtime().log().error("audio: " + loaded.error().message);
    } else {
      samples_ = std::move(*loaded);
    }
  }
  if (failed_) return;
  mixer_ = mixer;
  voice_ = mixer->playClip(samples_, volume, loop);
}

void AudioSource::stop() {
  playing_ = false;
  if (mixer_ != nullptr) mixer_->stop(voice_);
  mixer_ = nullptr;
  voice_ = 0;
}

bool AudioSource::isPlaying() const {
  if (!playing_) return false;
  return mixer_ == nullptr || mixer_->exists(voice_);
}

void AudioSource::onDestroy() {
  stop();
}

void AudioSource::onApplicationPause(bool paused) {
  if (mixer_ != nullptr) mixer_->setPaused(voice_, paused);
}

void AudioSource::dump(nlohmann::json& out) const {
  out["clip"] = clip;
  out["playing"] = isPlaying();
}

}  // namespace ovrenta
