// The camera view through the real viewer and renderer on the synthetic camera: its picture is
// shown behind the content, covering the screen, and the content lies on the printed target.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ar/ArScreen.h"
#include "platform/media/Picture.h"
#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetDatabase.h"

namespace ovrenta::test {
namespace {

using CameraBackdrop = ArScreen;

struct Point {
  double x = 0, y = 0;
};

// The picture is scaled to cover the screen, centred; both in pixels from the top-left corner.
struct Cover {
  double scale = 1, left = 0, top = 0;
  Cover(int frameWidth, int frameHeight, int screenWidth, int screenHeight) {
    scale = std::max(static_cast<double>(screenWidth) / frameWidth,
                     static_cast<double>(screenHeight) / frameHeight);
    left = (screenWidth - frameWidth * scale) / 2;
    top = (screenHeight - frameHeight * scale) / 2;
  }
  Point toScreen(Point frame) const { return {left + frame.x * scale, top + frame.y * scale}; }
  Point toFrame(Point screen) const {
    return {(screen.x - left) / scale, (screen.y - top) / scale};
  }
};

std::array<int, 3> pixel(const Picture& p, int x, int y) {
  const std::uint8_t* at = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return {at[0], at[1], at[2]};
}

// Inside the convex outline, at least `margin` pixels from each edge (corners clockwise on
// screen, y down).
bool inside(const std::array<Point, 4>& outline, Point p, double margin) {
  for (std::size_t i = 0; i < 4; ++i) {
    Point a = outline[i], b = outline[(i + 1) % 4];
    double ex = b.x - a.x, ey = b.y - a.y;
    double cross = ex * (p.y - a.y) - ey * (p.x - a.x);
    if (cross / std::hypot(ex, ey) < margin) return false;
  }
  return true;
}

TEST_F(CameraBackdrop, TheCameraPictureIsShownAndTheContentLiesOnThePrintedTarget) {
  tracker = {"--tracker", "auto", "--camera", "synthetic"};
  writeTargets({{"poster", 2.5f, 1.5f}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  // Pure magenta: the synthetic camera films in grey, so any strong colour is the content.
  Picture content{40, 24, {}};
  for (int i = 0; i < content.width * content.height; ++i)
    content.pixels.insert(content.pixels.end(), {255, 0, 255, 255});
  auto png = encodePng(content);
  ASSERT_TRUE(png);
  writeBytes(folder() / "p.png", *png);
  std::string shot = (dir / "shot.png").string();
  auto r = runAr("until log \"Trackable poster found\" 20\ndump " + dumpPath("found.json") +
                 "\nscreenshot " + shot + "\n");
  EXPECT_RAN(r);
  auto dump = readDump("found.json");
  auto rec = record(dump, "poster");
  ASSERT_TRUE(rec.is_object()) << dump.dump(1).substr(0, 2000);
  ASSERT_EQ(rec["corners"].size(), 4u);
  auto screen = loadPicture(shot);
  ASSERT_TRUE(screen) << screen.error().message;

  // The frame the record was measured in, filmed again here.
  long frame = rec["frame"].get<long>();
  ASSERT_GE(frame, 0);
  auto database = TargetDatabase::load(folder() / "dataset.xml");
  ASSERT_TRUE(database) << database.error().message;
  SyntheticCamera camera(SyntheticScene::demo(*database));
  CameraFrame filmed;
  for (long i = 0; i <= frame; ++i) ASSERT_TRUE(camera.read(filmed));
  const int fw = filmed.gray.width, fh = filmed.gray.height;
  Cover cover(fw, fh, screen->width, screen->height);

  std::array<Point, 4> outline;
  Point centre;
  for (std::size_t i = 0; i < 4; ++i) {
    outline[i] =
        cover.toScreen({rec["corners"][i][0].get<double>(), rec["corners"][i][1].get<double>()});
    centre.x += outline[i].x / 4;
    centre.y += outline[i].y / 4;
  }
  // A pixel of the camera frame at a point of the screen, filtered as the renderer samples it.
  auto filmedAt = [&](Point s) {
    Point f = cover.toFrame(s);
    double u = std::clamp(f.x - 0.5, 0.0, fw - 1.0), v = std::clamp(f.y - 0.5, 0.0, fh - 1.0);
    int x = std::min(static_cast<int>(u), fw - 2), y = std::min(static_cast<int>(v), fh - 2);
    double a = u - x, b = v - y;
    auto g = [&](int px, int py) { return filmed.gray.pixels[py * fw + px]; };
    return (1 - a) * (1 - b) * g(x, y) + a * (1 - b) * g(x + 1, y) + (1 - a) * b * g(x, y + 1) +
           a * b * g(x + 1, y + 1);
  };

  const std::array<int, 3> magenta{255, 0, 255};
  EXPECT_EQ(pixel(*screen, static_cast<int>(centre.x), static_cast<int>(centre.y)), magenta)
      << "target centre on screen at " << centre.x << " " << centre.y;
  // A grid over the screen above the tool bar: the content inside the outline, the camera's
  // own picture well outside it.
  int checkedInside = 0, checkedOutside = 0;
  for (int gy = 1; gy < 28; ++gy) {
    for (int gx = 1; gx < 16; ++gx) {
      Point s{screen->width * gx / 16.0, screen->height * 0.7 * gy / 28.0};
      auto got = pixel(*screen, static_cast<int>(s.x), static_cast<int>(s.y));
      SCOPED_TRACE(::testing::Message() << "screen " << s.x << " " << s.y);
      Point centreOfPixel{std::floor(s.x) + 0.5, std::floor(s.y) + 0.5};
      if (inside(outline, centreOfPixel, 6)) {
        EXPECT_EQ(got, magenta);
        ++checkedInside;
      } else if (!inside(outline, centreOfPixel, -6)) {
        double want = filmedAt(centreOfPixel);
        for (int c : got) EXPECT_NEAR(c, want, 4);
        ++checkedOutside;
      }
    }
  }
  // The scene puts the poster well inside the picture with background around it.
  EXPECT_GT(checkedInside, 0);
  EXPECT_GT(checkedOutside, 0);
}

}  // namespace
}  // namespace ovrenta::test
