/*
 * Checks that a VideoPrefetcher hands on its decoder's frames in order, and what it does at the
 * end, on damage and after a rewind. A scripted decoder numbers its frames in the red channel, and
 * take turns each outcome of next into one number to compare. The prefetcher owns the decoder, so
 * a test that needs it later keeps a reference from before the move, good only while the
 * prefetcher lives.
 */
#include "platform/video/VideoPrefetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ovrenta {
namespace {

// Frames 0 .. count-1, each a 1 x 1 picture whose red is its number; damaged at `damagedAt`.
// Next can be held back until the test lets it go.
class ScriptedDecoder : public VideoDecoder {
 public:
  explicit ScriptedDecoder(int count, int damagedAt = -1) : count_(count), damagedAt_(damagedAt) {
    info_.width = info_.height = 1;
    info_.frameRate = 10;
  }
  const VideoInfo& info() const override { return info_; }
  Result<std::optional<VideoFrame>> next() override {
    {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return !held_; });
    }
    // The position stays put, so further calls fail the same way until a rewind.
    if (at_ == damagedAt_) return fail("clip.webm: damaged frame");
    if (at_ >= count_) return std::optional<VideoFrame>{};
    VideoFrame f{Picture{1, 1, {static_cast<std::uint8_t>(at_), 0, 0, 255}}, at_ / 10.0};
    ++at_;
    return std::optional<VideoFrame>{std::move(f)};
  }
  Result<void> rewind() override {
    at_ = 0;
    ++rewinds;
    return {};
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    released_.notify_all();
  }
  // Atomic because the test reads it while the worker may be counting up.
  std::atomic<int> rewinds = 0;

 private:
  VideoInfo info_;
  int count_;
  int damagedAt_;
  int at_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// The frame's number, -1 for the end, -2 for damage.
int take(VideoPrefetcher& p) {
  // Three layers: no value means not ready (-3), an error inside means damage, and an empty frame
  // means the end.
  auto taken = p.next(FrameWait::UntilDecoded);
  if (!taken) return -3;
  if (!taken->frame) return -2;
  if (!*taken->frame) return -1;
  return (*taken->frame)->picture.pixels[0];
}

TEST(VideoPrefetcher, TakesFramesInOrderAndLoopsOnWhatTheWorkerDecodedPastTheEnd) {
  auto decoder = std::make_unique<ScriptedDecoder>(3);
  ScriptedDecoder& d = *decoder;
  VideoPrefetcher p(std::move(decoder), 2);
  EXPECT_EQ(p.info().frameRate, 10);
  // The second -1 shows that the end stays the end until a rewind.
  for (int want : {0, 1, 2, -1, -1}) EXPECT_EQ(take(p), want);
  p.rewind();
  for (int want : {0, 1, 2, -1}) EXPECT_EQ(take(p), want);
  // The worker rewound the decoder itself at each end; rewinding at the end waits for nothing.
  EXPECT_LE(d.rewinds, 2);
  EXPECT_GE(d.rewinds, 1);
}

TEST(VideoPrefetcher, ARewindInTheMiddleThrowsAwayWhatWasDecodedAhead) {
  VideoPrefetcher p(std::make_unique<ScriptedDecoder>(5), 3);
  EXPECT_EQ(take(p), 0);
  EXPECT_EQ(take(p), 1);
  // Frames 2 to 4 may already be waiting here; none of them may come before frame 0.
  p.rewind();
  for (int want : {0, 1, 2, 3, 4, -1}) EXPECT_EQ(take(p), want);
}

TEST(VideoPrefetcher, DamageIsHandedOnOnceAndARewindStartsOver) {
  VideoPrefetcher p(std::make_unique<ScriptedDecoder>(5, 2), 4);
  EXPECT_EQ(take(p), 0);
  EXPECT_EQ(take(p), 1);
  auto damaged = p.next(FrameWait::UntilDecoded);
  ASSERT_TRUE(damaged);
  ASSERT_FALSE(damaged->frame);
  EXPECT_EQ(damaged->frame.error().message, "clip.webm: damaged frame");
  p.rewind();
  EXPECT_EQ(take(p), 0);
}

TEST(VideoPrefetcher, WithoutWaitingAFrameNotYetDecodedIsNotReady) {
  auto decoder = std::make_unique<ScriptedDecoder>(3);
  ScriptedDecoder& d = *decoder;
  // Held before the prefetcher exists, so the worker cannot get a frame ready first.
  d.hold(true);
  VideoPrefetcher p(std::move(decoder), 2);
  EXPECT_FALSE(p.next(FrameWait::IfDecoded));
  EXPECT_EQ(p.ready(), 0u);
  // Let go before take, which waits for a frame and would otherwise never return.
  d.hold(false);
  EXPECT_EQ(take(p), 0);
}

}  // namespace
}  // namespace ovrenta
