/*
 * Sums clips and streams into one stereo output, under a mutex shared by the callers and whichever
 * thread pulls the sound. Voices are started or opened first, streams are topped up with feed(),
 * and mix() moves each unpaused voice forward and removes finished clips. The null output calls
 * mix() itself, turning frame times into a count of stereo frames.
 */
#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace ovrenta {

namespace {
constexpr int kChannels = 2;
constexpr double kRate = 48000;
}  // namespace

// The samples must not be null, since mix() reads through the pointer unchecked; an empty clip is
// fine and goes at the next mix.
AudioMixer::Voice AudioMixer::playClip(Samples samples, float volume, bool loop) {
  std::lock_guard lock(mutex_);
  Voice v = nextVoice_++;
  State& s = voices_[v];
  s.clip = std::move(samples);
  s.volume = volume;
  s.loop = loop;
  return v;
}

AudioMixer::Voice AudioMixer::openStream(float volume) {
  std::lock_guard lock(mutex_);
  Voice v = nextVoice_++;
  State& s = voices_[v];
  s.isStream = true;
  s.paused = true;
  s.volume = volume;
  return v;
}

void AudioMixer::feed(Voice voice, std::span<const float> samples) {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end() || !it->second.isStream) return;
  State& s = it->second;
  // Played samples are dropped now and then rather than on every mix.
  if (s.readAt > 0 && s.readAt * 2 >= s.stream.size()) {
    // With 1000 samples held and 500 played, the 500 left are moved down. Waiting until half is
    // played means an erase never moves more samples than it drops.
    s.stream.erase(s.stream.begin(), s.stream.begin() + static_cast<std::ptrdiff_t>(s.readAt));
    s.readAt = 0;
  }
  s.stream.insert(s.stream.end(), samples.begin(), samples.end());
}

// The voice's played count is left alone, so its clock does not jump back.
void AudioMixer::clearStream(Voice voice) {
  std::lock_guard lock(mutex_);
  if (auto it = voices_.find(voice); it != voices_.end()) {
    it->second.stream.clear();
    it->second.readAt = 0;
  }
}

void AudioMixer::setVolume(Voice voice, float volume) {
  std::lock_guard lock(mutex_);
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.volume = volume;
}

void AudioMixer::setPaused(Voice voice, bool paused) {
  std::lock_guard lock(mutex_);
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.paused = paused;
}

void AudioMixer::stop(Voice voice) {
  std::lock_guard lock(mutex_);
  voices_.erase(voice);
}

bool AudioMixer::exists(Voice voice) const {
  std::lock_guard lock(mutex_);
  return voices_.count(voice) != 0;
}

std::int64_t AudioMixer::played(Voice voice) const {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  return it == voices_.end() ? 0 : it->second.played;
}

std::int64_t AudioMixer::queued(Voice voice) const {
  std::lock_guard lock(mutex_);
  auto it = voices_.find(voice);
  if (it == voices_.end() || !it->second.isStream) return 0;
  // Samples are counted singly but reported in pairs: 960 held with readAt at 160 gives 400
  // frames.
  return static_cast<std::int64_t>((it->second.stream.size() - it->second.readAt) / kChannels);
}

std::int64_t AudioMixer::mixed() const {
  std::lock_guard lock(mutex_);
  return mixed_;
}

void AudioMixer::mix(float* out, std::size_t frames) {
  std::fill(out, out + frames * kChannels, 0.0f);
  std::lock_guard lock(mutex_);
  // Counted even when every voice is paused or there are none, so this clock runs on through
  // silence.
  mixed_ += static_cast<std::int64_t>(frames);
  for (auto it = voices_.begin(); it != voices_.end();) {
    State& s = it->second;
    if (s.paused) {
      ++it;
      continue;
    }
    std::size_t wanted = frames * kChannels;
    std::size_t done = 0;
    if (s.isStream) {
      std::size_t n = std::min(wanted, s.stream.size() - s.readAt);
      // Takes whole frames only: of 7 samples left 6 are played, and the odd one waits for its
      // partner, which keeps left and right from swapping.
      n -= n % kChannels;
      for (std::size_t i = 0; i < n; ++i) out[i] += s.stream[s.readAt + i] * s.volume;
      s.readAt += n;
      done = n;
    } else {
      const auto& clip = *s.clip;
      // A looping clip may go round several times in one call: 4 samples into 10 wanted gives runs
      // of 4, 4 and 2, leaving position at 2. The empty check is needed because such a clip would
      // never advance done.
      while (done < wanted && !clip.empty()) {
        std::size_t n = std::min(wanted - done, clip.size() - s.position);
        for (std::size_t i = 0; i < n; ++i) out[done + i] += clip[s.position + i] * s.volume;
        done += n;
        s.position += n;
        if (s.position < clip.size()) break;
        if (!s.loop) break;
        s.position = 0;
      }
    }
    // A stream that ran dry adds only what it really played.
    s.played += static_cast<std::int64_t>(done / kChannels);
    // A clip that ran out is done; streams stay until stopped.
    if (!s.isStream && (s.clip->empty() || (!s.loop && s.position >= s.clip->size())))
      it = voices_.erase(it);
    else
      ++it;
  }
  // Clamped after all voices are summed, so 0.8 and 0.7 together give 1.0 rather than 1.5.
  for (std::size_t i = 0; i < frames * kChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void NullAudioOutput::frame(double seconds) {
  // The fraction is carried over so the clock does not drift: 0.0101 s is 484.8 frames, so 484 are
  // mixed and 0.8 is kept; the same time again makes 485.6, and 485 are mixed.
  owed_ += seconds * kRate;
  auto frames = static_cast<std::size_t>(std::floor(owed_));
  if (frames == 0) return;
  owed_ -= static_cast<double>(frames);
  buffer_.resize(frames * kChannels);
  mixer_.mix(buffer_.data(), frames);
  if (recording_) recorded_.insert(recorded_.end(), buffer_.begin(), buffer_.end());
}

}  // namespace ovrenta
