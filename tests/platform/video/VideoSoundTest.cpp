// Videos with a soundtrack, played through the mixer and the null output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/SoundRig.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/video/VideoFixture.h"
#include "platform/video/VideoPlayer.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

constexpr int kOutputRate = 48000;

struct VideoSoundTest : ::testing::Test, SoundRig {
  TempDir dir{"video-sound"};

  VideoPlayer& player(const VideoFixture& recipe, const char* name = "clip.mkv") {
    auto file = dir / name;
    EXPECT_EQ(writeVideoFixture(file, recipe), "");
    Object& screen = runtime.scene().createObject("screen");
    screen.addComponent<MeshRenderer>();
    auto& p = runtime.scene().createObject("Player").addComponent<VideoPlayer>();
    p.url = "file://" + file.string();
    p.renderTargets = {&screen};
    p.isLooping = false;
    return p;
  }

  static bool white(const Picture& p) {
    const std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(p.height / 2) * p.width + 2) * 4];
    return px[0] > 245 && px[1] > 245 && px[2] > 245;
  }

  // Where each beep of the recorded sound begins, in seconds of the output.
  std::vector<double> beepStarts() const {
    std::vector<double> starts;
    const auto& s = output.recorded();
    std::size_t quietUntil = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      if (std::abs(s[i]) <= 0.05f) continue;
      if (i >= quietUntil) starts.push_back(static_cast<double>(i / 2) / kOutputRate);
      quietUntil = i + 2 * kOutputRate / 5;  // a beep is 0.1 s; the next one comes much later
    }
    return starts;
  }
};

// Lossless PCM, and codecs that prime their decoders (AAC's and Vorbis's first samples are
// padding their containers tell the decoder to drop).
TEST_F(VideoSoundTest, PicturesAndSoundStayTogetherOverAMinute) {
  const struct {
    const char* file;
    const char* video;
    const char* sound;
  } cases[] = {
      {"clip.mkv", "ffv1", "pcm_s16le"},
      {"clip.mp4", "mpeg4", "aac"},
      {"clip.webm", "libvpx-vp9", "libvorbis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    VideoFixture recipe{c.video, "yuv420p", 600, 10, 16, 16};
    recipe.beeps = {5, 105, 205, 305, 405, 505, 595};
    recipe.soundEncoder = c.sound;
    VideoPlayer& p = player(recipe, c.file);
    const double from = static_cast<double>(output.recorded().size() / 2) / kOutputRate;
    p.play();
    // When each white frame went up: where the output stood when its loop frame began, since
    // what that frame mixes is heard with it.
    std::vector<double> shown;
    int last = p.frameIndex();
    for (int n = 0; n < 61 * 60; ++n) {
      double now = static_cast<double>(output.recorded().size() / 2) / kOutputRate - from;
      runtime.frame();
      if (p.frameIndex() != last && p.frame() && white(*p.frame())) shown.push_back(now);
      last = p.frameIndex();
    }
    EXPECT_EQ(p.frameIndex(), 599);
    std::vector<double> heard;
    for (double at : beepStarts())
      if (at >= from) heard.push_back(at - from);
    ASSERT_EQ(shown.size(), recipe.beeps.size());
    ASSERT_EQ(heard.size(), recipe.beeps.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_NEAR(shown[i], recipe.beeps[i] / 10.0, 0.02) << "frame " << recipe.beeps[i];
      EXPECT_NEAR(heard[i], shown[i], 0.045) << "frame " << recipe.beeps[i];
    }
    p.object().destroy();
    runtime.frame();
  }
}

// The loop stalls while the sound device plays on: the frames due meanwhile are dropped and the
// one due now shows, instead of each coming late.
TEST_F(VideoSoundTest, FramesThatCameDueWhileTheLoopStalledAreDropped) {
  // 25 frames a second: a frame lasts 40 ms. A stepped clock keeps a tenth of a second of
  // sound fed ahead, which the stall stays within.
  VideoFixture recipe{"ffv1", "yuv420p", 20, 25, 16, 16};
  recipe.beeps = {19};
  VideoPlayer& p = player(recipe);
  p.play();
  runtime.frame();
  ASSERT_EQ(p.frameIndex(), 0);
  const Picture* before = p.frame().get();
  output.frame(0.08);  // the device played on for 80 ms while the loop was away
  runtime.frame();
  // The sound stands at 1/60 s + 80 ms: frame 2 is due, frame 1 never shows.
  EXPECT_EQ(p.frameIndex(), 2);
  ASSERT_TRUE(p.frame());
  EXPECT_NE(p.frame().get(), before);
  const std::uint8_t* px = &p.frame()->pixels[(8 * 16 + 2) * 4];
  Rgba want = fixtureColour(2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], want[static_cast<std::size_t>(c)], 24) << c;
}

TEST_F(VideoSoundTest, PauseHoldsSoundAndPicturesAndUnloadSilencesThem) {
  VideoFixture recipe{"ffv1", "yuv420p", 40, 10, 16, 16};
  recipe.beeps = {10, 30};
  VideoPlayer& p = player(recipe);
  p.volume = 0.5f;
  p.play();
  for (int n = 0; n < 30; ++n) runtime.frame();  // half a second in
  runtime.pause(true);
  std::size_t pausedFrom = output.recorded().size();
  runtime.frame();  // shows what the sound heard so far had reached
  int before = p.frameIndex();
  for (int n = 1; n < 60; ++n) runtime.frame();
  EXPECT_EQ(p.frameIndex(), before) << "the pictures wait for the sound";
  for (std::size_t i = pausedFrom; i < output.recorded().size(); ++i)
    ASSERT_EQ(output.recorded()[i], 0.0f) << "silent while paused";
  runtime.pause(false);
  for (int n = 0; n < 45; ++n) runtime.frame();  // past the beep of frame 10
  EXPECT_GT(p.frameIndex(), 10);
  ASSERT_EQ(beepStarts().size(), 1u);
  EXPECT_NEAR(beepStarts()[0], 1.0 + 1.0, 0.045) << "the beep came a paused second late";
  float loudest = 0;
  for (float sample : output.recorded()) loudest = std::max(loudest, std::abs(sample));
  EXPECT_NEAR(loudest, 0.5f * 16000 / 32768, 0.02f) << "at the player's volume";

  p.unload();
  std::size_t unloadedAt = output.recorded().size();
  for (int n = 0; n < 120; ++n) runtime.frame();  // where the second beep would be
  for (std::size_t i = unloadedAt; i < output.recorded().size(); ++i)
    ASSERT_EQ(output.recorded()[i], 0.0f);
}

// Files whose sound is stored a second after its pictures, or whose soundtrack ends early,
// still play to the end, the pictures with the sound while there is sound.
TEST_F(VideoSoundTest, SoundStoredLateOrEndingEarlyStillPlaysToTheEnd) {
  const struct {
    const char* name;
    int soundLate;
    int soundFrames;
    std::size_t beepsHeard;
  } cases[] = {
      {"stored late", 10, 0, 2},
      {"ends early", 0, 30, 1},
      {"ends early, stored late", 10, 25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t from = output.recorded().size();
    VideoFixture recipe{"ffv1", "yuv420p", 50, 10, 16, 16};
    recipe.beeps = {15, 35};
    recipe.soundLate = c.soundLate;
    recipe.soundFrames = c.soundFrames;
    VideoPlayer& p = player(recipe);
    p.play();
    std::vector<double> shown;
    int last = p.frameIndex();
    for (int n = 0; n < 7 * 60 && p.isPlaying(); ++n) {
      double now = static_cast<double>(output.recorded().size() / 2) / kOutputRate;
      runtime.frame();
      if (p.frameIndex() != last && p.frame() && white(*p.frame())) shown.push_back(now);
      last = p.frameIndex();
    }
    EXPECT_EQ(p.frameIndex(), 49);
    EXPECT_FALSE(p.isPlaying());
    std::vector<double> heard;
    for (double at : beepStarts())
      if (at >= static_cast<double>(from / 2) / kOutputRate) heard.push_back(at);
    ASSERT_EQ(heard.size(), c.beepsHeard);
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(shown[i], heard[i], 0.045) << i;
    EXPECT_NEAR(shown[1] - shown[0], 2.0, 0.045) << "the pictures keep their pace without sound";
    p.object().destroy();
    runtime.frame();  // gone before the next file is written where it read
  }
}

// Stopping silences the soundtrack and goes back to the start; playing again starts sound and
// pictures over together, and they stay together through the loop.
TEST_F(VideoSoundTest, StopSilencesAndPlayingAgainStartsBothOverThroughTheLoop) {
  VideoFixture recipe{"ffv1", "yuv420p", 20, 10, 16, 16};
  recipe.beeps = {5, 15};
  VideoPlayer& p = player(recipe);
  p.isLooping = true;
  p.play();
  for (int n = 0; n < 48; ++n) runtime.frame();  // past the first beep
  ASSERT_EQ(beepStarts().size(), 1u);
  p.stop();
  std::size_t stoppedAt = output.recorded().size();
  for (int n = 0; n < 60; ++n) runtime.frame();  // past where the second beep would be
  for (std::size_t i = stoppedAt; i < output.recorded().size(); ++i)
    ASSERT_EQ(output.recorded()[i], 0.0f) << "silent while stopped";
  EXPECT_EQ(p.frameIndex(), 0);

  double playedAt = static_cast<double>(output.recorded().size() / 2) / kOutputRate;
  p.play();
  std::vector<double> shown;
  int last = p.frameIndex();
  for (int n = 0; n < 4 * 60 + 30; ++n) {  // twice through the two-second clip
    double now = static_cast<double>(output.recorded().size() / 2) / kOutputRate;
    runtime.frame();
    if (p.frameIndex() != last && p.frame() && white(*p.frame())) shown.push_back(now);
    last = p.frameIndex();
  }
  std::vector<double> heard = beepStarts();
  ASSERT_EQ(heard.size(), 5u);
  ASSERT_EQ(shown.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    double due = playedAt + 0.5 + static_cast<double>(i);
    EXPECT_NEAR(heard[i + 1], due, 0.045) << "beep " << i;
    EXPECT_NEAR(shown[i], heard[i + 1], 0.045) << "white frame " << i;
  }
}

}  // namespace
}  // namespace ovrenta::test
