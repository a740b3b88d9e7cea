#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include <vector>
#include "platform/system/Error.h"

namespace ovrenta {

// The one mixer of the app: every sound that plays is a voice of it, a clip from memory or a
// stream fed as it decodes, each with its own volume. Output backends pull mixed stereo
// frames from it at the sound rate (48 kHz, interleaved floats). Safe to use from the frame
// loop while an output's thread mixes.
class AudioMixer {
 public:
  using Voice = int;
  using Samples = std::shared_ptr<const std::vector<float>>;

  // Starts a clip at once; it ends at its end unless it loops.
  Voice playClip(Samples samples, float volume, bool loop);
  // A stream that plays what it is fed, paused until told to play. When it runs dry it is
  // silent and its clock waits.
  Voice openStream(float volume);
  void feed(Voice voice, std::span<const float> samples);
  // Forgets what was fed and not played yet (a stream that jumps elsewhere).
  void clearStream(Voice voice);
  void setVolume(Voice voice, float volume);
  void setPaused(Voice voice, bool paused);
  void stop(Voice voice);

  // A clip that has not ended, or an open stream.
  bool exists(Voice voice) const;
  // The voice's clock: stereo frames it has played so far; 0 for one that is gone.
  std::int64_t played(Voice voice) const;
  // Stereo frames fed to a stream and not played yet.
  std::int64_t queued(Voice voice) const;
  // Stereo frames mixed for the output since the start: the output's clock.
  std::int64_t mixed() const;

  // Mixes the next `frames` stereo frames into `out` (2 * frames floats).
  void mix(float* out, std::size_t frames);

 private:
  struct State {
    Samples clip;
    std::vector<float> stream;  // unplayed samples of a stream, from `readAt`
    std::size_t readAt = 0;
    bool isStream = false;
    bool loop = false;
    bool paused = false;
    float volume = 1;
    std::size_t position = 0;  // into the clip, in samples
    std::int64_t played = 0;
  };
  mutable std::mutex mutex_;
  std::map<Voice, State> voices_;
  Voice nextVoice_ = 1;
  std::int64_t mixed_ = 0;
};

// What plays the mixer's sound.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Called once a frame of the loop with the frame's length: outputs that keep their own
  // time ignore it.
  virtual void frame(double seconds) = 0;
};

// The headless output: no device, but the mixer runs as if one played, advanced by the
// loop's frame time, so the sound's clock moves and tests can hear what played.
class NullAudioOutput : public AudioOutput {
 public:
  explicit NullAudioOutput(AudioMixer& mixer) : mixer_(mixer) {}
  void frame(double seconds) override;
  // Keeps every mixed sample from now on (for tests).
  void record() { recording_ = true; }
  const std::vector<float>& recorded() const { return recorded_; }

 private:
  AudioMixer& mixer_;
  double owed_ = 0;  // frames of time not mixed yet
  bool recording_ = false;
  std::vector<float> recorded_;
  std::vector<float> buffer_;
};

// A desktop's sound device through SDL2 audio, whose own thread pulls from the mixer. It lives
// in a module (libovrenta_audio_sdl.so beside the program, or where OVRENTA_AUDIO_SDL_MODULE
// points), loaded on this call, so a headless run loads no SDL. The error says why no device
// opened.
Result<std::unique_ptr<AudioOutput>> openSdlAudio(AudioMixer& mixer);
// What the module's entry hands back.
using SdlAudioOpener = Result<std::unique_ptr<AudioOutput>> (*)(AudioMixer& mixer);

}  // namespace ovrenta
