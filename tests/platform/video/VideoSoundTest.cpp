// Videos with a soundtrack, played through the mixer and the null output.
#include <gtest/gtest.h>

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

  VideoPlayer& player(const VideoFixture& recipe) {
    auto file = dir / "clip.mkv";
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

TEST_F(VideoSoundTest, PicturesAndSoundStayTogetherOverAMinute) {
  VideoFixture recipe{"ffv1", "yuv420p", 600, 10, 16, 16};
  recipe.beeps = {5, 105, 205, 305, 405, 505, 595};
  VideoPlayer& p = player(recipe);
  p.play();
  // When each white frame went up: where the output stood when its loop frame began, since
  // what that frame mixes is heard with it.
  std::vector<double> shown;
  int last = p.frameIndex();
  for (int n = 0; n < 61 * 60; ++n) {
    double now = static_cast<double>(output.recorded().size() / 2) / kOutputRate;
    runtime.frame();
    if (p.frameIndex() != last && p.frame() && white(*p.frame())) shown.push_back(now);
    last = p.frameIndex();
  }
  EXPECT_EQ(p.frameIndex(), 599);
  std::vector<double> heard = beepStarts();
  ASSERT_EQ(shown.size(), recipe.beeps.size());
  ASSERT_EQ(heard.size(), recipe.beeps.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_NEAR(shown[i], recipe.beeps[i] / 10.0, 0.02) << "frame " << recipe.beeps[i];
    EXPECT_NEAR(heard[i], shown[i], 0.045) << "frame " << recipe.beeps[i];
  }
}

TEST_F(VideoSoundTest, PauseHoldsSoundAndPicturesAndUnloadSilencesThem) {
  VideoFixture recipe{"ffv1", "yuv420p", 40, 10, 16, 16};
  recipe.beeps = {10, 30};
  VideoPlayer& p = player(recipe);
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

  p.unload();
  std::size_t unloadedAt = output.recorded().size();
  for (int n = 0; n < 120; ++n) runtime.frame();  // where the second beep would be
  for (std::size_t i = unloadedAt; i < output.recorded().size(); ++i)
    ASSERT_EQ(output.recorded()[i], 0.0f);
}

}  // namespace
}  // namespace ovrenta::test
