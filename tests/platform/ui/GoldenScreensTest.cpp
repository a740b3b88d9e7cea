// Each screen's main states as a person sees them: the real viewer walks the demo catalogue
// with taps and typing and takes screenshots, which are compared with golden pictures kept
// small (shrunk and quantised) beside this file. The comparison survives the small
// differences of software GL and font rasterising; on a failure a picture of golden, actual
// and their differences is written to the build folder.
//
// After a deliberate change of the screens' look, make the golden pictures again with
//   ./run golden
// (OVRENTA_UPDATE_GOLDEN=1 for this test) and look at them before committing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/Picture.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(OVRENTA_SOURCE_DIR) / "tests/platform/ui/golden";
const fs::path kDiffDir = fs::path(OVRENTA_BINARY_DIR) / "golden-diff";
constexpr int kGoldenSide = 240;        // the longest side of a golden picture
constexpr int kLevel = 16;              // colour steps of a golden picture
constexpr int kDifferent = 3 * kLevel;  // a pixel this far off in a channel differs
constexpr double kDifferentShare = 0.005;

const char* const kStates[] = {"main-promo", "main",          "about-video", "main-error",
                               "client",     "campaign-menu", "ar",          "ar-static"};

// The walk: start screen with its promotion, without it, its about-us video, with the message
// of a code that names nothing; the client's campaigns; the campaign's options menu opened by a
// tap, then an item picked by a tap; the camera view with its content found, then in static mode.
std::string walk(const fs::path& shots, const std::string& menuLabel) {
  auto shot = [&](const char* name) { return "screenshot " + (shots / name).string() + ".png\n"; };
  return "until idle 30\n" + shot("main-promo") + "tap PromoClose\nuntil idle 5\n" + shot("main") +
         // The about-us panel's controls: the landing page, and the video panel that its
         // animator's flag shows and hides, the film letterboxed in it.
         "tap Info\nexpect visible AboutUs\ntap AboutUsLanding\n"
         "expect browser https://landing.example/\n"
         "tap AboutUsVideo\nexpect visible Video\nframes 30\n" +
         shot("about-video") +
         "tap VideoClose\nexpect hidden Video\ntap AboutUsClose\nexpect hidden AboutUs\n" +
         "type Enter zzzz\ntap Confirm\nuntil idle 10\nexpect visible Error\n" +
         shot("main-error") +
         "type Enter luna\ntap Confirm\nuntil screen Client 10\nuntil idle 30\n" + shot("client") +
         "tap Canvas/Campaigns/campaign0\nuntil screen Campaign 10\nuntil idle 60\n"
         "tap Options\nexpect visible Canvas/OptionsList\n"
         "expect text Canvas/OptionsList/Item0/Label \"" +
         menuLabel + "\"\n" + shot("campaign-menu") +
         "tap Canvas/OptionsList/Item1\nexpect hidden Canvas/OptionsList\nexpect visible AboutUs\n"
         "tap AboutUsClose\ntap OpenAR\nuntil screen Augmented 10\nuntil log \"Dataset Loaded\" "
         "20\n"
         "track verano_poster 2\npose verano_poster 0 0 30\nframes 3\n" +
         shot("ar") + "tap Static\nframes 3\n" + shot("ar-static");
}

// Shrunk by whole blocks to at most kGoldenSide on its longest side, each block's average
// rounded to the middle of its colour step.
Picture reduce(const Picture& p) {
  int block = std::max(1, (std::max(p.width, p.height) + kGoldenSide - 1) / kGoldenSide);
  Picture out;
  out.width = p.width / block;
  out.height = p.height / block;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < block; ++dy)
          for (int dx = 0; dx < block; ++dx)
            sum +=
                p.pixels[(static_cast<std::size_t>(y * block + dy) * p.width + x * block + dx) * 4 +
                         c];
        int mean = sum / (block * block);
        out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::min(255, mean / kLevel * kLevel + kLevel / 2));
      }
    }
  }
  return out;
}

// Golden, actual and, on the right, the differing pixels in red over a faded actual.
Picture sideBySide(const Picture& golden, const Picture& actual) {
  Picture out;
  out.width = golden.width * 3;
  out.height = golden.height;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 255);
  for (int y = 0; y < golden.height; ++y) {
    for (int x = 0; x < golden.width; ++x) {
      const std::uint8_t* g = &golden.pixels[(static_cast<std::size_t>(y) * golden.width + x) * 4];
      const std::uint8_t* a = &actual.pixels[(static_cast<std::size_t>(y) * actual.width + x) * 4];
      std::uint8_t* row = &out.pixels[(static_cast<std::size_t>(y) * out.width) * 4];
      bool differs = false;
      for (int c = 0; c < 3; ++c) {
        row[x * 4 + c] = g[c];
        row[(golden.width + x) * 4 + c] = a[c];
        differs = differs || std::abs(g[c] - a[c]) > kDifferent;
      }
      std::uint8_t* d = &row[(2 * golden.width + x) * 4];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(128 + a[c] / 4);
      if (differs) d[0] = 255, d[1] = 0, d[2] = 0;
    }
  }
  return out;
}

struct Size {
  const char* name;
  const char* lang;
  const char* menuLabel;
};

void PrintTo(const Size& size, std::ostream* out) {
  *out << size.name << " in " << size.lang;
}

class GoldenScreens : public ::testing::TestWithParam<Size> {};

TEST_P(GoldenScreens, EachStateLooksAsItsGoldenPicture) {
  const Size& size = GetParam();
  test::TempDir dir{"golden"};
  auto published = test::publishFixtureTree(dir / "tree");
  ASSERT_EQ(published.exitCode, 0) << published.err;
  test::ServerProcess server;
  ASSERT_TRUE(server.start(dir / "tree"));
  auto result = test::runViewer({.server = server.rootUrl(),
                                 .dataDir = dir / "data",
                                 .script = walk(dir / "shots", size.menuLabel),
                                 .extraArgs = {"--size", size.name, "--lang", size.lang, "--seed",
                                               "3", "--tracker", "scripted"},
                                 .env = {"OVRENTA_LANDING_URL=https://landing.example/"}});
  ASSERT_EQ(result.exitCode, 0) << result.err << "\n--- log ---\n" << result.log;

  const bool update = std::getenv("OVRENTA_UPDATE_GOLDEN") != nullptr;
  for (const char* state : kStates) {
    SCOPED_TRACE(state);
    std::string name = std::string(state) + "-" + size.name;
    auto shot = loadPicture(dir / "shots" / (std::string(state) + ".png"));
    ASSERT_TRUE(shot) << shot.error().message;
    Picture actual = reduce(*shot);
    fs::path goldenFile = kGoldenDir / (name + ".png");
    if (update) {
      // A golden picture that still holds is left as it is.
      auto old = loadPicture(goldenFile);
      if (old && old->width == actual.width && old->pixels == actual.pixels) continue;
      fs::create_directories(kGoldenDir);
      ASSERT_TRUE(savePng(actual, goldenFile));
      continue;
    }
    auto golden = loadPicture(goldenFile);
    ASSERT_TRUE(golden) << golden.error().message << " (./run golden makes the golden pictures)";
    ASSERT_EQ(golden->width, actual.width);
    ASSERT_EQ(golden->height, actual.height);
    int differing = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); i += 4) {
      bool differs = false;
      for (int c = 0; c < 3; ++c)
        differs = differs || std::abs(golden->pixels[i + c] - actual.pixels[i + c]) > kDifferent;
      differing += differs;
    }
    double share = static_cast<double>(differing) / (actual.width * actual.height);
    if (share > kDifferentShare) {
      fs::create_directories(kDiffDir);
      fs::path diff = kDiffDir / (name + ".png");
      (void)savePng(sideBySide(*golden, actual), diff);
      (void)savePng(*shot, kDiffDir / (name + "-full.png"));
      ADD_FAILURE() << name << ": " << share * 100 << " % of the pixels differ from the golden "
                    << "picture; golden, actual and the differences: " << diff.string();
    }
  }
}

// A phone screen in Spanish and a landscape one in English.
INSTANTIATE_TEST_SUITE_P(Sizes, GoldenScreens,
                         ::testing::Values(Size{"540x960", "es", "Eliminar Realidad Aumentada"},
                                           Size{"1920x1080", "en",
                                                "Remove the augmented reality content"}),
                         [](const ::testing::TestParamInfo<Size>& size) {
                           return std::string(size.param.lang) + "_" +
                                  (size.index == 0 ? "portrait" : "landscape");
                         });

}  // namespace
}  // namespace ovrenta
