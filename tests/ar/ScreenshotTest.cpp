#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "ar/ArScreen.h"
#include "platform/media/Picture.h"
#include "platform/store/Files.h"

namespace ovrenta::test {
namespace {

using Screenshots = ArScreen;

// A pixel of the tool bar's Back button (0.13 0.45 0.85) beside its label, at the viewer's
// default 1080 x 1920, counted from the top-left corner.
bool showsToolBar(const Picture& shot) {
  const int x = 54, y = 1754;
  if (shot.width != 1080 || shot.height != 1920) return false;
  const std::uint8_t* p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  return std::abs(p[0] - 33) <= 2 && std::abs(p[1] - 115) <= 2 && std::abs(p[2] - 217) <= 2;
}

// The camera view's buttons, drawn by the real renderer: the screenshot keeps the tool bar and
// is named after the local time; the shared capture leaves it out and brings it back; clearing
// removes both.
TEST_F(Screenshots, TheCameraViewsButtonsCaptureShareAndClear) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  writePicture(folder() / "p.png", 64, 48);
  auto r = runAr(
      "track poster 3\n"
      "tap Screenshot\n"
      "frames 2\n"
      "expect share *_screenshot.png\n"
      "tap Share\n"
      "until idle 10\n"
      "wait 0.2\n"
      "expect share screenshot.png\n"
      "expect visible Canvas/ToolBar\n"
      "dump " +
      dumpPath("shared.json") + "\n");
  EXPECT_RAN(r);
  auto names = files::listFiles(data());
  ASSERT_TRUE(names);
  std::string stamped;
  for (const auto& n : *names)
    if (n.ends_with("_screenshot.png")) stamped = n;
  ASSERT_FALSE(stamped.empty()) << "no time-stamped screenshot in " << data();
  // dd-MM-yyyy_HH:mm:ss_screenshot.png
  EXPECT_EQ(stamped.size(), std::string("05-03-2024_14:07:09_screenshot.png").size()) << stamped;
  auto saved = loadPicture(data() / stamped);
  auto shared = loadPicture(data() / "screenshot.png");
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_TRUE(showsToolBar(*saved));
  EXPECT_FALSE(showsToolBar(*shared));

  auto cleared =
      runAr("tap ClearShots\nexpect nofile screenshot.png\nexpect nofile " + stamped + "\n");
  EXPECT_RAN(cleared);
}

// Five links, each with a picture of its own colour: the four of a row fit the screen's width,
// the fifth goes above them, none lies under the tool bar, and the shared capture shows none.
TEST_F(Screenshots, LinkButtonsFitAboveTheToolBarAndLeaveTheSharedCapture) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  writePicture(folder() / "p.png", 64, 48);
  const std::array<std::array<std::uint8_t, 3>, 5> colours{
      {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}}};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::string name = "link" + std::to_string(i) + ".png";
    writeSolid(folder() / name, colours[i]);
    catalogue.addExtra({static_cast<std::int64_t>(i + 1), 100, kCampaign, "Link", name,
                        "https://luna.test/" + std::to_string(i)});
  }
  auto r = runAr("track poster 3\nexpect children Canvas/ButtonTools 5\nframes 2\nscreenshot " +
                 (dir / "links.png").string() +
                 "\ntap Share\nuntil idle 10\nwait 0.2\nexpect share screenshot.png\n");
  EXPECT_RAN(r);
  auto seen = loadPicture(dir / "links.png");
  auto shared = loadPicture(data() / "screenshot.png");
  ASSERT_TRUE(seen) << seen.error().message;
  ASSERT_TRUE(shared) << shared.error().message;
  ASSERT_EQ(seen->height, 1920);
  // A 270 x 189 cell less the picture's margin of 10 all round.
  const int wholePicture = 250 * 169;
  const int toolBarTop = 1920 - 220;
  for (const auto& rgb : colours) {
    SCOPED_TRACE(testing::Message() << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]));
    EXPECT_GE(countColour(*seen, rgb), wholePicture * 95 / 100);
    EXPECT_EQ(countColour(*seen, rgb, toolBarTop, 1920), 0);
    EXPECT_EQ(countColour(*shared, rgb), 0);
  }
}

// The columns a colour takes in a screenshot: the first and one past the last; {0, 0} for none.
std::array<int, 2> columnsOf(const Picture& shot, std::array<std::uint8_t, 3> rgb) {
  std::array<int, 2> span{shot.width, 0};
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - rgb[0]) <= 8 && std::abs(p[1] - rgb[1]) <= 8 &&
          std::abs(p[2] - rgb[2]) <= 8)
        span = {std::min(span[0], x), std::max(span[1], x + 1)};
    }
  return span[1] == 0 ? std::array<int, 2>{0, 0} : span;
}

// A row the links do not fill stands in the middle above the tool bar, upright or turned: two
// links side by side, centred on the screen, neither under the tool bar.
TEST_F(Screenshots, LinkButtonsOfAShortRowStandInTheMiddle) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  writePicture(folder() / "p.png", 64, 48);
  const std::array<std::array<std::uint8_t, 3>, 2> colours{{{255, 0, 0}, {0, 0, 255}}};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::string name = "link" + std::to_string(i) + ".png";
    writeSolid(folder() / name, colours[i]);
    catalogue.addExtra({static_cast<std::int64_t>(i + 1), 100, kCampaign, "Link", name,
                        "https://luna.test/" + std::to_string(i)});
  }
  struct Case {
    const char* size;
    int width, height;
  } cases[] = {{"1080x1920", 1080, 1920}, {"1920x1080", 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    screenSize = c.size;
    const auto shot = dir / (std::string("links-") + c.size + ".png");
    auto r = runAr("track poster 3\nexpect children Canvas/ButtonTools 2\nframes 2\nscreenshot " +
                   shot.string() + "\n");
    EXPECT_RAN(r);
    auto seen = loadPicture(shot);
    ASSERT_TRUE(seen) << seen.error().message;
    ASSERT_EQ(seen->width, c.width);
    ASSERT_EQ(seen->height, c.height);
    // The canvas is 1920 units high; the tool bar takes its lowest 220.
    const int toolBarTop = c.height - 220 * c.height / 1920;
    const auto left = columnsOf(*seen, colours[0]), right = columnsOf(*seen, colours[1]);
    for (const auto& rgb : colours) EXPECT_EQ(countColour(*seen, rgb, toolBarTop, c.height), 0);
    ASSERT_GT(left[1], 0);
    ASSERT_GT(right[1], 0);
    EXPECT_LT(left[1], right[0]);
    EXPECT_NEAR(left[0] + right[1], c.width, 4) << left[0] << ".." << right[1];
  }
}

}  // namespace
}  // namespace ovrenta::test
