#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/media/Picture.h"
#include "platform/store/Files.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

// A renderer whose frame is a small picture of one shade, which the test's Render hook sets the
// way drawing would; reading can be made to fail.
class ShadeRenderer : public ScreenRenderer {
 public:
  std::uint8_t shade = 0;
  std::optional<std::string> failure;

  Result<void> draw() override { return {}; }
  Result<Picture> readFrame() override {
    if (failure) return fail(*failure);
    Picture p{3, 2, {}};
    for (int i = 0; i < p.width * p.height; ++i) {
      p.pixels.insert(p.pixels.end(), {shade, static_cast<std::uint8_t>(i), 7, 255});
    }
    return p;
  }
};

// The data folder sits inside the test's folder, so a file written beside it would show.
struct ScreenCaptureTest : ::testing::Test {
  test::TempDir dir{"capture"};
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};
  ShadeRenderer renderer;
  int framesDrawn = 0;

  void SetUp() override {
    log.silence();
    ASSERT_TRUE(files::createDirectories(data()));
    runtime.setDataDir(data());
    runtime.setRenderer(&renderer);
    runtime.addHook(FramePhase::Render, [this] {
      ++framesDrawn;
      renderer.shade = static_cast<std::uint8_t>(100 + framesDrawn);
    });
  }

  fs::path data() { return dir / "data"; }
  std::vector<std::string> errors() const {
    std::vector<std::string> found;
    for (const auto& line : log.lines())
      if (line.level == LogLevel::Error) found.push_back(line.text);
    return found;
  }
  std::vector<std::string> filesIn(const fs::path& folder) {
    auto names = files::listFiles(folder);
    EXPECT_TRUE(names) << names.error().message;
    return names ? *names : std::vector<std::string>{};
  }
};

TEST_F(ScreenCaptureTest, WritesTheFrameDrawnThisFrameAsAPngAfterTheFrame) {
  // An older file of the name is replaced.
  ASSERT_TRUE(files::writeTextAtomic(data() / "shot.png", "old"));
  runtime.captureScreen("shot.png");
  auto before = files::readText(data() / "shot.png");
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, "old") << "nothing is written before the frame is drawn";

  runtime.frame();

  auto shot = loadPicture(data() / "shot.png");
  ASSERT_TRUE(shot) << shot.error().message;
  auto drawn = renderer.readFrame();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(shot->width, 3);
  EXPECT_EQ(shot->height, 2);
  EXPECT_TRUE(shot->pixels == drawn->pixels) << "not the frame as drawn in the capture's frame";
  EXPECT_EQ(shot->pixels[0], 101);
  EXPECT_EQ(filesIn(data()), std::vector<std::string>{"shot.png"}) << "a temporary file stayed";
  EXPECT_TRUE(errors().empty());

  // A capture is taken once, not again in the frames after it.
  runtime.frame();
  auto still = loadPicture(data() / "shot.png");
  ASSERT_TRUE(still) << still.error().message;
  EXPECT_EQ(still->pixels[0], 101);
}

// In real time the capture's frame is read at once and encoded off the frame loop: the file
// holds the frame drawn in the capture's frame, however many frames are drawn before it is
// written, and a failure reaches the log on a later frame.
TEST_F(ScreenCaptureTest, InRealTimeTheFrameIsWrittenOffTheFrameLoop) {
  Runtime live{log, TimeMode::Real, {}};
  live.setDataDir(data());
  live.setRenderer(&renderer);
  live.addHook(FramePhase::Render,
               [this] { renderer.shade = static_cast<std::uint8_t>(++framesDrawn); });
  live.captureScreen("shot.png");
  live.captureScreen("again.png");
  for (int i = 0; i < 5; ++i) live.frame();
  live.finishWrites();
  for (const char* name : {"shot.png", "again.png"}) {
    SCOPED_TRACE(name);
    auto shot = loadPicture(data() / name);
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(shot->width, 3);
    EXPECT_EQ(shot->pixels[0], 1) << "not the frame of the capture";
  }
  EXPECT_TRUE(errors().empty());

  live.setDataDir(dir / "gone");
  live.captureScreen("lost.png");
  live.frame();
  live.finishWrites();
  live.frame();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(errors()[0].starts_with("screen capture lost.png: ")) << errors()[0];
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(ScreenCaptureTest, ANameThatIsNotAPlainFileNameIsRefused) {
  const std::vector<std::string> refused = {
      "", ".", "..", "../shot.png", "sub/shot.png", "a\\b.png", std::string("nul\0.png", 8)};
  for (const auto& name : refused) runtime.captureScreen(name);
  runtime.captureScreen("fine.png");
  runtime.frame();

  std::vector<std::string> expected;
  for (const auto& name : refused)
    expected.push_back("screen capture " + name + ": not a plain file name");
  EXPECT_EQ(errors(), expected);
  EXPECT_EQ(filesIn(data()), std::vector<std::string>{"fine.png"})
      << "a refused name must not stop the others";
  EXPECT_TRUE(filesIn(dir.path()).empty());
  EXPECT_FALSE(files::directoryExists(data() / "sub"));
}

TEST_F(ScreenCaptureTest, AFrameThatCannotBeReadWritesNothing) {
  struct Case {
    const char* label;
    bool withRenderer;
    std::optional<std::string> failure;
    std::string error;
  };
  const Case cases[] = {
      {"no renderer", false, std::nullopt, "screen capture shot.png: no renderer"},
      {"failing read", true, "GL context lost", "screen capture shot.png: GL context lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    runtime.setRenderer(c.withRenderer ? &renderer : nullptr);
    renderer.failure = c.failure;

    runtime.captureScreen("shot.png");
    runtime.frame();

    EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    EXPECT_TRUE(filesIn(data()).empty());
  }
}

}  // namespace
}  // namespace ovrenta
