#include "platform/render/Icons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrenta {
namespace {

constexpr Color kWhite{1, 1, 1, 1};
const std::vector<std::string> kIcons = {"back",   "home",  "options", "close",  "info",
                                         "camera", "share", "clear",   "static", "fullscreen",
                                         "web",    "play",  "spinner"};

// The share of the picture covered, counting partly covered pixels in part.
double ink(const Picture& p) {
  double sum = 0;
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) sum += p.pixels[i] / 255.0;
  return sum / (static_cast<double>(p.width) * p.height);
}

// The coverage seen at `side` pixels, sampled down to 16 x 16, so that two sizes compare.
std::vector<double> coarse(const Picture& p) {
  std::vector<double> cells(16 * 16, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      cells[(y * 16 / p.height) * 16 + x * 16 / p.width] +=
          p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3] / 255.0;
  double perCell = static_cast<double>(p.width) * p.height / 256;
  for (double& c : cells) c /= perCell;
  return cells;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
  return d / static_cast<double>(a.size());
}

TEST(Icons, EveryNamedIconIsItsOwnShapeAtAnySize) {
  std::vector<std::vector<double>> shapes;
  for (const auto& name : kIcons) {
    auto small = iconPicture(name, 32, 0, kWhite);
    auto large = iconPicture(name, 256, 0, kWhite);
    ASSERT_TRUE(small && large) << name;
    EXPECT_EQ(small->width, 32);
    EXPECT_EQ(large->height, 256);
    // Lines and shapes, not a filled square nor nothing.
    EXPECT_GT(ink(*large), 0.03) << name;
    EXPECT_LT(ink(*large), 0.5) << name;
    // Drawn from its shapes at each size: the same figure, and a large one has sharp edges
    // (most covered pixels fully covered), not a small one stretched.
    EXPECT_LT(distance(coarse(*small), coarse(*large)), 0.06) << name;
    int partly = 0, fully = 0;
    for (std::size_t i = 3; i < large->pixels.size(); i += 4) {
      partly += large->pixels[i] > 0 && large->pixels[i] < 255;
      fully += large->pixels[i] == 255;
    }
    EXPECT_GT(fully, 2 * partly) << name;
    shapes.push_back(coarse(*large));
  }
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (std::size_t j = i + 1; j < shapes.size(); ++j)
      EXPECT_GT(distance(shapes[i], shapes[j]), 0.02) << kIcons[i] << " looks like " << kIcons[j];
}

TEST(Icons, ColourTurnAndUnknownNames) {
  auto red = iconPicture("back", 64, 0, {1, 0, 0, 0.5f});
  ASSERT_TRUE(red);
  for (std::size_t i = 0; i < red->pixels.size(); i += 4) {
    if (red->pixels[i + 3] == 0) continue;
    EXPECT_EQ(red->pixels[i], 255);
    EXPECT_EQ(red->pixels[i + 1], 0);
    EXPECT_LE(red->pixels[i + 3], 128);
  }
  // A half turn of "back" points it the other way: mirrored left to right here.
  auto back = iconPicture("back", 64, 0, kWhite);
  auto turned = iconPicture("back", 64, 180, kWhite);
  ASSERT_TRUE(back && turned);
  int mismatched = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      mismatched +=
          std::abs(back->pixels[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3] -
                   turned->pixels[(static_cast<std::size_t>(63 - y) * 64 + 63 - x) * 4 + 3]) > 64;
  EXPECT_LT(mismatched, 20);
  EXPECT_GT(distance(coarse(*back), coarse(*turned)), 0.02);
  EXPECT_FALSE(iconPicture("", 32, 0, kWhite));
  EXPECT_FALSE(iconPicture("Back", 32, 0, kWhite));
  // A side of nothing still gives a picture to draw.
  auto tiny = iconPicture("close", 0, 0, kWhite);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1);
}

}  // namespace
}  // namespace ovrenta
