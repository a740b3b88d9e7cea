#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/media/Picture.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoPrefetcher.h"

namespace ovrenta {

class AudioMixer;
class Object;

enum class VideoState { Unloaded, Prepared, Playing, Stopped };

// A video-texture player: a file URL ("file://" and an absolute path, or a plain path; a
// relative one is in the app's assets folder), the
// objects whose material shows the frames, and load, play, stop and unload. While playing it
// keeps its own clock, advanced by the app's frame time, and makes the frame due at that time
// the main texture of every render target's renderer material (targets without a renderer
// are left alone). Frames are decoded ahead on a worker; when it falls behind a real-time
// clock the frame shown stays up longer and frames that came too late are skipped. A video's
// soundtrack plays through the runtime's AudioMixer service, when there is one, and its clock
// leads the pictures; pausing the app silences it. At the end it
// starts over when looping, otherwise it stops on the last frame. A video that cannot be opened
// gives an error line naming the file; the player then goes through its states without frames.
class VideoPlayer : public Component {
 public:
  VideoPlayer();
  ~VideoPlayer() override;

  std::string url;
  bool playOnAwake = false;
  bool isLooping = true;
  // The soundtrack's loudness, from 0 (silent) to 1 (as recorded).
  float volume = 1;
  // Objects whose mesh renderer's material (or, without one, raw image) shows the frames; a raw
  // image on the player's own object shows them too.
  std::vector<Object*> renderTargets;

  // Opens the video when unloaded and readies its first frame.
  void load();
  // Loads when needed and plays from where the player stands; a video that ran to its end
  // starts over. The current frame goes to the render targets at once.
  void play();
  // Stops playing and goes back to the first frame.
  void stop();
  // Closes the video; the render targets keep the last frame shown.
  void unload();
  VideoState state() const { return state_; }
  bool isPlaying() const { return state_ == VideoState::Playing; }
  static const char* stateName(VideoState state);

  // The frame last handed to the render targets (counted from 0; -1 and null before any),
  // and what the open video holds (zero size and no alpha when none is open).
  int frameIndex() const { return frameIndex_; }
  const std::shared_ptr<const Picture>& frame() const { return frame_; }
  int frameWidth() const;
  int frameHeight() const;
  bool hasAlpha() const;

  void start() override;
  void update() override;
  void onDestroy() override;
  void onApplicationPause(bool paused) override;
  void dump(nlohmann::json& out) const override;

 private:
  VideoState state_ = VideoState::Unloaded;
  std::unique_ptr<VideoPrefetcher> decoder_;
  // Decoded ahead of the clock: the frame that comes next, once it is due.
  std::optional<VideoFrame> next_;
  std::shared_ptr<const Picture> frame_;
  int frameIndex_ = -1;
  // Player time in seconds since the first frame, and when the frame shown began.
  double time_ = 0;
  double frameTime_ = 0;
  // The decoder has no frames left; ranToEnd_: the player stopped there without looping.
  bool decoderDone_ = false;
  bool ranToEnd_ = false;
  bool damageReported_ = false;
  // The soundtrack's stream on the mixer (0: none), where the sound of the current run from
  // the first frame starts on the stream's clock (-1: none fed yet), and its time then.
  AudioMixer* mixer_ = nullptr;
  int sound_ = 0;
  std::int64_t soundBase_ = -1;
  double soundZero_ = 0;
  bool appPaused_ = false;

  void feedSound();
  // The soundtrack's time when it leads: its sound for this run is playing.
  std::optional<double> soundTime() const;
  void updateSoundPause();
  // Stops the soundtrack's stream and lets go of the mixer.
  void closeSound();

  void open();
  void resetClock();
  // Back to the first frame, shown at once.
  void restart();
  // Rewinds the decoder and forgets the frames decoded ahead; the clock stays.
  bool rewindDecoder();
  void reportDamage(const Error& error);
  // Moves the clock on and takes every frame due; true when the frame to show changed.
  bool advance(double seconds);
  void show();
  double frameLength() const;
};

}  // namespace ovrenta
