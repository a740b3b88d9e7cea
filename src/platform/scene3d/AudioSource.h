#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/system/Error.h"

namespace ovrenta {

class AudioMixer;

// A sound attached to an object: its clip (a sound file: "file://" and an absolute path, or a
// plain path; WAV, Ogg Vorbis, MP3, ...), its volume, and play and stop. It plays through the
// runtime's AudioMixer service; without one it only keeps whether it plays. The clip decodes
// on a worker the first time it plays and sounds once it has (at once under a clock stepped by
// hand). A clip that cannot be decoded gives one error line naming the file, plays silence and
// does not count as playing.
class AudioSource : public Component {
 public:
  std::string clip;
  // The sound file's bytes when they are carried in memory (a model package's own sound);
  // `clip` then only names them.
  std::shared_ptr<const std::vector<std::uint8_t>> clipBytes;
  // Why the clip cannot be had at all (a sound its package names wrongly): play logs it.
  std::string clipProblem;
  bool playOnAwake = false;
  bool loop = false;
  float volume = 1;

  void play();
  void stop();
  // Played and not yet at its end (a looping clip has none).
  bool isPlaying() const;

  void start() override;
  void update() override;
  void onDestroy() override;
  void onApplicationPause(bool paused) override;
  void dump(nlohmann::json& out) const override;

 private:
  bool playing_ = false;
  AudioMixer* mixer_ = nullptr;
  int voice_ = 0;
  std::shared_ptr<const std::vector<float>> samples_;
  std::string decoded_;  // the clip the samples are of, or are being decoded from
  std::shared_ptr<const std::vector<std::uint8_t>> decodedBytes_;
  using Decoded = Result<std::shared_ptr<const std::vector<float>>>;
  std::future<Decoded> decoding_;
  bool failed_ = false;

  // Takes the decoded clip when it is there (waiting for it when `wait`); true when it is.
  bool takeDecoded(bool wait);
  void startVoice();
};

}  // namespace ovrenta
