#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/Picture.h"
#include "publish/CatalogueWriter.h"
#include "publish/TreeWriter.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace ovrenta {
namespace {

struct ViewerScreenshot : ::testing::Test {
  test::TempDir dir{"render-viewer"};
  test::ServerProcess server;

  void SetUp() override {
    CatalogueWriter c;
    c.setVersion(2);
    c.addClient({.id = 1, .nombre = "Acme", .codigo = "acme"});
    ASSERT_TRUE(TreeWriter(dir / "tree").write(c));
    ASSERT_TRUE(server.start(dir / "tree"));
  }

  test::ViewerResult run(std::vector<std::string> env = {}) {
    return test::runViewer(
        {.server = server.rootUrl(),
         .dataDir = dir / "data",
         .script = "until idle\nscreenshot " + (dir / "shots/shot.png").string() + "\n",
         .extraArgs = {"--size", "540x960"},
         .env = std::move(env)});
  }
};

// Colours of the start screen's layout at 540 x 960: the background, the code field and the
// confirm button (pixels from the bottom-left corner).
TEST_F(ViewerScreenshot, AScriptScreenshotIsThePngOfTheStartScreen) {
  auto result = run();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto shot = loadPicture(dir / "shots/shot.png");
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->width, 540);
  EXPECT_EQ(shot->height, 960);
  struct Case {
    int x, y;
    std::uint8_t r, g, b;
  } cases[] = {
      {10, 10, 245, 245, 250},    // Background 0.96 0.96 0.98
      {80, 555, 255, 255, 255},   // Enter, beside its placeholder
      {150, 460, 33, 115, 217},   // Confirm 0.13 0.45 0.85, beside its label
  };
  for (const auto& c : cases) {
    const std::uint8_t* p =
        &shot->pixels[(static_cast<std::size_t>(shot->height - 1 - c.y) * shot->width + c.x) * 4];
    EXPECT_NEAR(p[0], c.r, 2) << c.x << " " << c.y;
    EXPECT_NEAR(p[1], c.g, 2) << c.x << " " << c.y;
    EXPECT_NEAR(p[2], c.b, 2) << c.x << " " << c.y;
    EXPECT_EQ(p[3], 255) << c.x << " " << c.y;
  }
  // Texts are drawn with the UI font: the catalogue version's line has ink, the strip beside it
  // has none.
  auto ink = [&](int x0, int x1, int y0, int y1) {
    int dark = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        dark +=
            shot->pixels[(static_cast<std::size_t>(shot->height - 1 - y) * shot->width + x) * 4] <
            160;
    return dark;
  };
  EXPECT_GT(ink(200, 340, 20, 42), 100);  // "Db V.2"
  EXPECT_EQ(ink(20, 180, 20, 42), 0);
}

// A promotion whose code names nothing keeps its panel up; the message saying so is drawn over
// the panel, red on its light backdrop, where a person reads it.
TEST_F(ViewerScreenshot, TheMessageOfAPromotionCodeThatNamesNothingIsSeenOverThePanel) {
  CatalogueWriter c;
  c.setVersion(3);
  c.addClient({.id = 1, .nombre = "Acme", .codigo = "acme"});
  c.addPromotion({.id = 1, .nombre = "p", .imagen = "p.jpg", .codigo = "no-such-code",
                  .vencimientoIni = "2000-01-01", .vencimientoFin = "2999-12-31"});
  ASSERT_TRUE(TreeWriter(dir / "tree").write(c));
  auto result = test::runViewer(
      {.server = server.rootUrl(),
       .dataDir = dir / "data",
       .script = "until idle\nexpect visible Promo\ntap PromoButton\nframes 2\n"
                 "expect visible Promo\nscreenshot " + (dir / "shots/error.png").string() + "\n",
       .extraArgs = {"--size", "540x960"}});
  ASSERT_EQ(result.exitCode, 0) << result.err << result.log;
  auto shot = loadPicture(dir / "shots/error.png");
  ASSERT_TRUE(shot) << shot.error().message;
  // The message's box at 540 x 960: 432 x 50 pixels, 355 to 405 from the bottom.
  int red = 0, light = 0, all = 0;
  for (int y = 357; y < 403; ++y) {
    for (int x = 60; x < 480; ++x) {
      const std::uint8_t* p =
          &shot->pixels[(static_cast<std::size_t>(shot->height - 1 - y) * shot->width + x) * 4];
      red += p[0] > 150 && p[1] < 110 && p[2] < 110;
      light += p[0] > 220 && p[1] > 220 && p[2] > 220;
      ++all;
    }
  }
  EXPECT_GT(red, 300);
  EXPECT_GT(light, all / 2);
}

// Without --headless the viewer opens a window (on a virtual X display here), runs in real
// time and draws every frame; a script still drives it and reads the window's frame.
TEST_F(ViewerScreenshot, AWindowShowsTheStartScreenAndItsFrameCanBeRead) {
  std::filesystem::path script = dir / "window.script";
  std::ofstream(script) << "until idle 20\nscreenshot " << (dir / "shots/window.png").string()
                        << "\nexpect text DbVersion \"Db V.2\"\n";
  // In sanitizer builds the window's system libraries (the session bus, the X client
  // libraries the window loads and unloads) leave allocations behind that are not ours: leak
  // checking is off for this run, the other checks stay on.
  auto r = test::runProcess({"xvfb-run", "-a", "env", "ASAN_OPTIONS=detect_leaks=0",
                             test::viewerProgram().string(), "--server", server.rootUrl(),
                             "--data-dir", (dir / "data").string(), "--script", script.string()},
                            std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto shot = loadPicture(dir / "shots/window.png");
  ASSERT_TRUE(shot) << shot.error().message;
  // The window's size when none is given.
  EXPECT_EQ(shot->width, 540);
  EXPECT_EQ(shot->height, 960);
  const std::uint8_t* corner =
      &shot->pixels[(static_cast<std::size_t>(shot->height - 11) * 540 + 10) * 4];
  EXPECT_NEAR(corner[0], 245, 2);  // the start screen's background
  EXPECT_NEAR(corner[2], 250, 2);
}

TEST_F(ViewerScreenshot, WithoutAWorkingGlTheScreenshotLineFailsWithTheReason) {
  // No EGL vendor library to be found: the renderer module loads but gets no display.
  auto result = run({"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("script line 2: screenshot "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("the renderer cannot start: EGL: "), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "shots/shot.png"));
}

}  // namespace
}  // namespace ovrenta
