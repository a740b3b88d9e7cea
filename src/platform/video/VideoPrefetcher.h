#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/video/VideoDecoder.h"

namespace ovrenta {

// Whether taking a frame waits for the worker to decode it.
enum class FrameWait {
  // Waits: the loop's clock is stepped by hand, so the frame due is always the one shown.
  UntilDecoded,
  // Says the frame is not ready yet; the frame shown stays a little longer.
  IfDecoded,
};

// Decodes a video on a worker thread, a few frames ahead of whoever takes them, so that a
// frame of the loop only takes what is ready. At the end of the video the worker goes on with
// the start of it, so a loop has no gap. Frames of a video with alpha come premultiplied.
// Taking from it and rewinding it are for one thread.
class VideoPrefetcher {
 public:
  // The worker keeps up to `depth` decoded frames.
  VideoPrefetcher(std::unique_ptr<VideoDecoder> decoder, std::size_t depth);
  ~VideoPrefetcher();
  VideoPrefetcher(const VideoPrefetcher&) = delete;
  VideoPrefetcher& operator=(const VideoPrefetcher&) = delete;

  const VideoInfo& info() const { return info_; }

  struct Taken {
    // The decoder's answer: a frame, the end (empty), or damage.
    Result<std::optional<VideoFrame>> frame;
  };
  // The next frame; nothing when `wait` is IfDecoded and the worker has not decoded it yet.
  // After the end it keeps answering the end until rewound.
  std::optional<Taken> next(FrameWait wait);
  // Back to the first frame; right after the end this costs nothing.
  void rewind();
  // The soundtrack decoded so far for the frames from the first on, since the last call.
  std::vector<SoundChunk> takeSound();
  // Waits until the worker has decoded more of the current run, or cannot go on before frames
  // are taken (or it met the end or damage); false in that case.
  bool waitForMore();
  // Frames decoded and waiting (for tests and benchmarks).
  std::size_t ready() const;

 private:
  struct Item {
    Result<std::optional<VideoFrame>> frame;
    long pass = 0;
  };
  void work();
  // Rewinds the decoder for the worker's pass, with the lock let go meanwhile.
  void rewindDecoder(std::unique_lock<std::mutex>& lock);
  void dropStale();
  // The worker has decoded far enough ahead: its depth, or more while the sound lags.
  bool full() const;

  const VideoInfo info_;
  std::unique_ptr<VideoDecoder> decoder_;  // used by the worker only
  const std::size_t depth_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  struct Sound {
    SoundChunk chunk;
    long pass = 0;
  };
  std::deque<Sound> sound_;
  // Each run from the first frame is a pass; frames of an older pass are thrown away.
  long pass_ = 0;
  long workerPass_ = 0;
  bool restart_ = false;
  bool stalled_ = false;  // the worker met damage and waits for a rewind
  bool quit_ = false;
  bool atEnd_ = false;          // the taker met the end of its pass
  std::uint64_t produced_ = 0;  // items and chunks the worker has added
  double soundUntil_ = -1;      // where the sound decoded in the worker's pass ends, in seconds
  std::thread worker_;
};

}  // namespace ovrenta
