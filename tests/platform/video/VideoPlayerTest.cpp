/*
 * Plays small generated videos through a VideoPlayer in a runtime on virtual time, and checks
 * which frame the player reports and which picture its targets show. A test takes an address from
 * url, hands it to player with its targets, then steps the runtime one app frame at a time.
 * shownFrame reads the frame number back out of the picture's colour, so the index and the pixels
 * are checked apart. The frame counts rest on frame 0 showing at play itself, before an app frame
 * has run.
 */
#include "platform/video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/ui/RawImage.h"
#include "platform/video/VideoFixture.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

// Ten frames at 10 a second: frame k is due at k / 10 s, that is on the app's (6k)th frame
// of 1/60 s after play.
constexpr int kFrames = 10;
constexpr int kAppFramesPerVideoFrame = 6;

// The file name picks the container and is also what url looks for on disk, so two clips in one
// test need different names.
struct Clip {
  const char* file;
  VideoFixture recipe;
  bool alpha;
};

const Clip kOpaque{"plain.mkv", {"mpeg4", "yuv420p"}, false};
// The recipe is filled by position (frames, fps, width, height, halfTransparent), so the order of
// VideoFixture's fields matters here.
const Clip kAlpha{"alpha.mov", {"png", "rgba", kFrames, 10, 32, 24, true}, true};

class VideoPlayerTest : public ::testing::Test {
 protected:
  TempDir dir{"video"};
  // Declared before runtime, which takes it: members are built in this order and destroyed in
  // reverse, so the log outlives the runtime.
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};

  void SetUp() override { log.silence(); }

  // Encodes the clip only if its file is not there yet, so asking twice within a test gives the
  // same file. A failed write is reported with EXPECT, because ASSERT cannot be used in a function
  // that returns a value.
  std::string url(const Clip& clip) {
    auto file = dir / clip.file;
    if (!std::filesystem::exists(file)) {
      EXPECT_EQ(writeVideoFixture(file, clip.recipe), "");
    }
    return "file://" + file.string();
  }

  MeshRenderer& surface(const std::string& name) {
    return runtime.scene().createObject(name).addComponent<MeshRenderer>();
  }

  // Neither loads nor plays, so that a test can still set isLooping before the video opens.
  VideoPlayer& player(const std::string& address, std::vector<Object*> targets) {
    auto& p = runtime.scene().createObject("Player").addComponent<VideoPlayer>();
    p.url = address;
    p.renderTargets = std::move(targets);
    return p;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.frame();
  }

  // Collects the error lines logged since the last log.clear(), so a test that runs several cases
  // clears the log between them to count each on its own.
  std::vector<std::string> errors() const {
    std::vector<std::string> found;
    for (const auto& line : log.lines())
      if (line.level == LogLevel::Error) found.push_back(line.text);
    return found;
  }
};

// Which fixture frame a picture shows, told by the colour in its opaque left half; -1 when
// it matches none.
int shownFrame(const Picture& p) {
  // Column 2 of the middle row: for 32 x 24 that is byte (12 * 32 + 2) * 4 = 1544, well inside the
  // opaque left half.
  const std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(p.height / 2) * p.width + 2) * 4];
  // Only the first ten colours are tried, so a longer video has to be compared by its frame number
  // modulo ten.
  for (int k = 0; k < kFrames; ++k) {
    Rgba c = fixtureColour(k);
    if (std::abs(px[0] - c[0]) < 24 && std::abs(px[1] - c[1]) < 24 && std::abs(px[2] - c[2]) < 24)
      return k;
  }
  return -1;
}

std::uint8_t alphaAt(const Picture& p, int x, int y) {
  return p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3];
}

TEST_F(VideoPlayerTest, EachFrameReachesEveryRenderTargetWhenItIsDue) {
  for (const Clip* clip : {&kOpaque, &kAlpha}) {
    SCOPED_TRACE(clip->file);
    // Drops the previous clip's player and surfaces, so that only this clip plays.
    runtime.scene().clear();
    MeshRenderer& a = surface("A");
    MeshRenderer& b = surface("B");
    VideoPlayer& p = player(url(*clip), {&a.object(), &b.object()});
    p.isLooping = false;
    p.load();
    EXPECT_EQ(p.state(), VideoState::Prepared);
    // Loading alone puts no picture on the targets; the first one comes with play.
    EXPECT_EQ(a.material.mainTexture, nullptr);
    p.play();

    // Only the addresses are compared; the pictures behind the older ones may be gone.
    std::vector<const Picture*> distinct;
    // Turn 0 looks at the state play left behind. The last turn is app frame 59, one short of the
    // video's end at 60.
    for (int n = 0; n < kFrames * kAppFramesPerVideoFrame; ++n) {
      if (n > 0) runtime.frame();
      // App frames 0 to 5 give 0, 6 to 11 give 1, and 54 to 59 give 9.
      int due = n / kAppFramesPerVideoFrame;
      SCOPED_TRACE("app frame " + std::to_string(n));
      ASSERT_EQ(p.frameIndex(), due);
      ASSERT_NE(a.material.mainTexture, nullptr);
      // Both targets share one picture; the pointers are equal, not just the pixels.
      EXPECT_EQ(a.material.mainTexture, b.material.mainTexture);
      EXPECT_EQ(a.material.mainTextureSource, p.url);
      const Picture& shown = *a.material.mainTexture;
      EXPECT_EQ(shownFrame(shown), due);
      EXPECT_EQ(alphaAt(shown, 2, 12), 255);
      EXPECT_NEAR(alphaAt(shown, 29, 12), clip->alpha ? 128 : 255, 2);
      if (distinct.empty() || distinct.back() != &shown) distinct.push_back(&shown);
    }
    // A new picture for every frame, none for the app frames in between.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kFrames));

    nlohmann::json dump;
    p.dump(dump);
    EXPECT_EQ(dump["frame"], kFrames - 1);
    EXPECT_EQ(dump["width"], 32);
    EXPECT_EQ(dump["height"], 24);
    EXPECT_EQ(dump["alpha"], clip->alpha);
    EXPECT_EQ(dump["state"], "playing");
    EXPECT_EQ(errors(), std::vector<std::string>{});
  }
}

TEST_F(VideoPlayerTest, AtTheEndItLoopsOrStopsOnTheLastFrame) {
  struct Case {
    bool looping;
    VideoState state;
    int frame;
  };
  const Case cases[] = {{true, VideoState::Playing, 0}, {false, VideoState::Stopped, kFrames - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looping ? "looping" : "not looping");
    runtime.scene().clear();
    MeshRenderer& a = surface("A");
    VideoPlayer& p = player(url(kOpaque), {&a.object()});
    p.isLooping = c.looping;
    p.play();
    // The last frame lasts its 1/10 s too: the video is one second long.
    frames(kFrames * kAppFramesPerVideoFrame - 1);
    // 59 app frames after play, 1/60 s before the end.
    EXPECT_EQ(p.frameIndex(), kFrames - 1);
    EXPECT_EQ(p.state(), VideoState::Playing);
    // The 60th app frame reaches 1.0 s, where the video loops or stops.
    frames(1);
    EXPECT_EQ(p.state(), c.state);
    EXPECT_EQ(p.frameIndex(), c.frame);
    EXPECT_EQ(shownFrame(*a.material.mainTexture), c.frame);
    frames(kAppFramesPerVideoFrame);
    // A looping video counts its second round from exactly 1.0 s, so six app frames later frame 1
    // is due.
    EXPECT_EQ(p.frameIndex(), c.looping ? 1 : kFrames - 1);
    EXPECT_EQ(shownFrame(*a.material.mainTexture), c.looping ? 1 : kFrames - 1);
  }
}

TEST_F(VideoPlayerTest, PlayAfterTheEndStartsOver) {
  MeshRenderer& a = surface("A");
  VideoPlayer& p = player(url(kAlpha), {&a.object()});
  p.isLooping = false;
  p.play();
  // Three app frames past the end; the check after the second play shows that they are not carried
  // over.
  frames(kFrames * kAppFramesPerVideoFrame + 3);
  ASSERT_EQ(p.state(), VideoState::Stopped);
  p.play();
  EXPECT_EQ(p.frameIndex(), 0);
  EXPECT_EQ(shownFrame(*a.material.mainTexture), 0);
  frames(kAppFramesPerVideoFrame);
  EXPECT_EQ(p.frameIndex(), 1);
}

TEST_F(VideoPlayerTest, StopRewindsAndPlayGoesOnFromTheStart) {
  MeshRenderer& a = surface("A");
  VideoPlayer& p = player(url(kOpaque), {&a.object()});
  p.play();
  // 26 app frames: frame 4 came up at the 24th and has stood for two more.
  frames(4 * kAppFramesPerVideoFrame + 2);
  ASSERT_EQ(p.frameIndex(), 4);
  p.stop();
  EXPECT_EQ(p.state(), VideoState::Stopped);
  EXPECT_EQ(p.frameIndex(), 0);
  EXPECT_EQ(shownFrame(*a.material.mainTexture), 0);
  // A stopped player holds still.
  frames(3 * kAppFramesPerVideoFrame);
  EXPECT_EQ(p.frameIndex(), 0);
  p.play();
  // Had stop kept the two app frames frame 4 had already stood, frame 1 would come up within these
  // five.
  frames(kAppFramesPerVideoFrame - 1);
  EXPECT_EQ(p.frameIndex(), 0);
  frames(1);
  EXPECT_EQ(p.frameIndex(), 1);
  EXPECT_EQ(shownFrame(*a.material.mainTexture), 1);
}

TEST_F(VideoPlayerTest, UnloadClosesTheVideoAndLoadOpensItAgain) {
  MeshRenderer& a = surface("A");
  VideoPlayer& p = player(url(kAlpha), {&a.object()});
  p.play();
  frames(3 * kAppFramesPerVideoFrame);
  // A weak pointer, so that the test itself does not keep the picture alive and the expiry check
  // at the end means something.
  std::weak_ptr<const Picture> last = p.frame();
  p.unload();
  EXPECT_EQ(p.state(), VideoState::Unloaded);
  EXPECT_EQ(p.frameIndex(), -1);
  EXPECT_EQ(p.frame(), nullptr);
  EXPECT_EQ(p.frameWidth(), 0);
  EXPECT_FALSE(p.hasAlpha());
  // The target keeps showing the last frame until something else replaces it.
  EXPECT_EQ(a.material.mainTexture, last.lock());
  frames(kAppFramesPerVideoFrame);
  EXPECT_EQ(p.frameIndex(), -1);

  p.load();
  EXPECT_TRUE(p.hasAlpha());
  EXPECT_EQ(p.frameWidth(), 32);
  p.play();
  EXPECT_EQ(p.frameIndex(), 0);
  EXPECT_EQ(shownFrame(*a.material.mainTexture), 0);
  // Nothing holds the old frames once the target shows a new one.
  EXPECT_TRUE(last.expired());
}

TEST_F(VideoPlayerTest, TargetsWithoutARendererAreSkipped) {
  MeshRenderer& a = surface("A");
  Object& bare = runtime.scene().createObject("Bare");
  VideoPlayer& p = player(url(kOpaque), {&bare, nullptr, &a.object()});
  p.play();
  frames(kAppFramesPerVideoFrame);
  EXPECT_EQ(p.frameIndex(), 1);
  EXPECT_EQ(shownFrame(*a.material.mainTexture), 1);
  nlohmann::json dump;
  p.dump(dump);
  // The object without a renderer is still listed; the null target is left out.
  EXPECT_EQ(dump["renderTargets"], nlohmann::json({"Bare", "A"}));
}

// Video panels on a canvas: the raw image beside the player, and a render target that has a
// raw image instead of a mesh renderer, show the frames, premultiplied when the video has alpha.
TEST_F(VideoPlayerTest, RawImagesBesideThePlayerOrAsTargetsShowTheFrames) {
  for (const Clip* clip : {&kOpaque, &kAlpha}) {
    SCOPED_TRACE(clip->file);
    runtime.scene().clear();
    auto& panel = runtime.scene().createObject("Panel").addComponent<RawImage>();
    VideoPlayer& p = player(url(*clip), {&panel.object()});
    // This image is not among the render targets: it gets the frames only because it sits on the
    // player's own object.
    auto& beside = p.object().addComponent<RawImage>();
    p.play();
    frames(2 * kAppFramesPerVideoFrame);
    ASSERT_NE(beside.texture, nullptr);
    EXPECT_EQ(shownFrame(*beside.texture), 2);
    EXPECT_EQ(beside.textureSource, p.url);
    EXPECT_EQ(panel.texture, beside.texture);
    EXPECT_EQ(beside.premultiplied, clip->alpha);
    EXPECT_EQ(panel.premultiplied, clip->alpha);
    // A still picture put there afterwards is straight again.
    panel.setTexture(std::make_shared<Picture>(Picture{1, 1, {9, 9, 9, 9}}), "still.png");
    EXPECT_FALSE(panel.premultiplied);
  }
}

TEST_F(VideoPlayerTest, APlainPathPlaysToo) {
  MeshRenderer& a = surface("A");
  std::string address = url(kOpaque).substr(std::string("file://").size());
  VideoPlayer& p = player(address, {&a.object()});
  p.play();
  EXPECT_EQ(p.frameIndex(), 0);
  EXPECT_EQ(a.material.mainTextureSource, address);
}

TEST_F(VideoPlayerTest, VideosThatCannotOpenGiveAnErrorLineAndNoFrames) {
  // Called only to have the good file written; its bytes are cut up below.
  url(kOpaque);
  std::ifstream in(dir / kOpaque.file, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir / "empty.mkv", std::ios::binary);
  std::ofstream(dir / "garbage.mkv", std::ios::binary) << std::string(3000, '\x11');
  std::ofstream(dir / "cut.mkv", std::ios::binary) << good.substr(0, 40);
  std::string base = dir.path().string() + "/";

  struct Case {
    std::string url;
    std::string error;
  };
  // The errors are beginnings of the expected lines: for the cut file only the path is fixed,
  // since the reason depends on how far FFmpeg gets.
  const Case cases[] = {
      {"file://" + base + "missing.mkv", "video: " + base + "missing.mkv: no such file"},
      {"file://" + base + "empty.mkv", "video: " + base + "empty.mkv: the file is empty"},
      {"file://" + base + "garbage.mkv",
       "video: " + base + "garbage.mkv: not a video FFmpeg can read"},
      {"file://" + base + "cut.mkv", "video: " + base + "cut.mkv: "},
      {"https://example.org/clip.mp4", "video: https://example.org/clip.mp4: only files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    runtime.scene().clear();
    log.clear();
    MeshRenderer& a = surface("A");
    VideoPlayer& p = player(c.url, {&a.object()});
    p.load();
    // A failed load still ends in Prepared; the error line and the missing frames are what tell it
    // apart.
    EXPECT_EQ(p.state(), VideoState::Prepared);
    auto lines = errors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.error)) << lines[0];
    // Play, twelve app frames and stop go through their states as usual and add no second error
    // line.
    p.play();
    frames(2 * kAppFramesPerVideoFrame);
    EXPECT_EQ(p.state(), VideoState::Playing);
    EXPECT_EQ(p.frameIndex(), -1);
    EXPECT_EQ(a.material.mainTexture, nullptr);
    p.stop();
    EXPECT_EQ(p.state(), VideoState::Stopped);
    EXPECT_EQ(errors().size(), 1u);
  }
}

// Half of a 20-frame video: it plays the frames it holds, ends early and loops.
TEST_F(VideoPlayerTest, ATruncatedVideoPlaysWhatItHolds) {
  VideoFixture recipe{"ffv1", "yuv420p", 20, 10, 128, 96};
  ASSERT_EQ(writeVideoFixture(dir / "cut.mkv", recipe), "");
  std::filesystem::resize_file(dir / "cut.mkv", std::filesystem::file_size(dir / "cut.mkv") / 2);
  MeshRenderer& a = surface("A");
  // isLooping stays at its default here, and the test counts on that being true.
  VideoPlayer& p = player("file://" + (dir / "cut.mkv").string(), {&a.object()});
  p.play();
  int highest = 0;
  bool looped = false;
  // 360 app frames are three times the length of the whole video, enough for the shortened one to
  // come round.
  for (int n = 0; n < 3 * 20 * kAppFramesPerVideoFrame; ++n) {
    runtime.frame();
    // A frame number below one already seen means the video has started over.
    looped = looped || p.frameIndex() < highest;
    highest = std::max(highest, p.frameIndex());
    ASSERT_NE(a.material.mainTexture, nullptr);
    // Frame 13, for example, has to show as 3, because shownFrame knows ten colours.
    ASSERT_EQ(shownFrame(*a.material.mainTexture), p.frameIndex() % kFrames) << n;
  }
  EXPECT_EQ(p.state(), VideoState::Playing);
  EXPECT_GT(highest, 0);
  EXPECT_LT(highest, 19);
  EXPECT_TRUE(looped);
  // Damage may show only as missing frames; when the decoder notices, it is said once.
  EXPECT_LE(errors().size(), 1u);
  for (const auto& line : errors()) EXPECT_NE(line.find("cut.mkv"), std::string::npos) << line;
}

}  // namespace
}  // namespace ovrenta::test
