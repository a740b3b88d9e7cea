/*
 * Plays a clip as a mixer voice. play starts a decode on a worker when the clip has changed,
 * takeDecoded collects the result, and startVoice hands the samples to the mixer; update retries
 * while the decode runs. A voice_ of 0 means that no voice has started.
 */
#include "platform/scene3d/AudioSource.h"

#include <chrono>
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
  if (mixer == nullptr || (clip.empty() && !clipBytes && clipProblem.empty())) return;
  mixer_ = mixer;
  // Replaying an unchanged clip reuses its samples, or its failure without logging it again.
  if (decoded_ != clip || decodedBytes_ != clipBytes) {
    decoded_ = clip;
    decodedBytes_ = clipBytes;
    failed_ = false;
    samples_.reset();
    std::string path = clip.starts_with(kFileScheme) ? clip.substr(kFileScheme.size()) : clip;
    decoding_ = std::async(std::launch::async, [path, name = clip, bytes = clipBytes,
                                                problem = clipProblem]() -> Decoded {
      if (!problem.empty()) return fail(problem);
      return bytes ? loadSoundBytes(*bytes, name) : loadSoundFile(path);
    });
  }
  // Under a virtual clock this waits for the decode, so the start does not depend on the worker's
  // speed.
  if (takeDecoded(runtime().clock().mode() == TimeMode::Virtual)) startVoice();
}

bool AudioSource::takeDecoded(bool wait) {
  if (decoding_.valid()) {
    if (!wait && decoding_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return false;
    // get() leaves the future invalid, so a result is taken and logged once; later calls answer
    // from samples_ and failed_.
    auto loaded = decoding_.get();
    if (!loaded) {
      failed_ = true;
      runtime().log().error("audio: " + loaded.error().message);
    } else {
      samples_ = std::move(*loaded);
    }
  }
  if (failed_) playing_ = false;  // nothing to hear
  return !failed_ && samples_ != nullptr;
}

void AudioSource::startVoice() {
  if (mixer_ != nullptr && voice_ == 0) voice_ = mixer_->playClip(samples_, volume, loop);
}

void AudioSource::update() {
  // A clip still decoding when it was played starts once it is there.
  if (playing_ && mixer_ != nullptr && voice_ == 0 && decoding_.valid() && takeDecoded(false))
    startVoice();
}

// A running decode is not cancelled. With playing_ false update ignores it, and a later play of
// the same clip picks it up.
void AudioSource::stop() {
  playing_ = false;
  if (mixer_ != nullptr && voice_ != 0) mixer_->stop(voice_);
  mixer_ = nullptr;
  voice_ = 0;
}

bool AudioSource::isPlaying() const {
  if (!playing_) return false;
  // Without a mixer, or while its clip decodes, it plays as far as anyone can tell.
  return mixer_ == nullptr || voice_ == 0 || mixer_->exists(voice_);
}

void AudioSource::onDestroy() {
  stop();
}

void AudioSource::onApplicationPause(bool paused) {
  if (mixer_ != nullptr && voice_ != 0) mixer_->setPaused(voice_, paused);
}

void AudioSource::dump(nlohmann::json& out) const {
  out["clip"] = clip;
  out["playing"] = isPlaying();
}

}  // namespace ovrenta
