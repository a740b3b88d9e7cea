/*
 * Paints a mid-grey picture and then covers it with four layers of random ellipses and rectangles,
 * each layer doubling the number of shapes and roughly halving their size. One generator, seeded
 * by the caller, drives every choice, so adding, removing or reordering a draw changes the picture
 * of every seed.
 */
#include "publish/TargetPicture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ovrenta {

namespace {
// Only the centre of a shape is kept inside the picture, so parts that hang over an edge are
// dropped here.
void put(Picture& p, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
  p.pixels[i] = r;
  p.pixels[i + 1] = g;
  p.pixels[i + 2] = b;
  p.pixels[i + 3] = 255;
}
}  // namespace

Picture makeTargetPicture(int width, int height, std::uint32_t seed) {
  Picture p{width, height, PixelBytes(static_cast<std::size_t>(width) * height * 4)};
  std::mt19937 random(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(p, x, y, 128, 128, 128);
  int shortest = std::min(width, height);
  // Large shapes first, small ones over them: features at every scale.
  for (int layer = 0; layer < 4; ++layer) {
    // A shortest side of 480 gives sizes 160, 80, 40 and 20. The floor of 4 keeps size / 2 at 2 or
    // more, so the divisions by w and h below never divide by zero.
    int size = std::max(4, shortest / (3 << layer));
    int count = 12 << layer;
    for (int i = 0; i < count; ++i) {
      int cx = uniform(0, width - 1);
      int cy = uniform(0, height - 1);
      int w = uniform(size / 2, size);
      int h = uniform(size / 2, size);
      auto r = static_cast<std::uint8_t>(uniform(0, 255));
      auto g = static_cast<std::uint8_t>(std::clamp(r + uniform(-60, 60), 0, 255));
      auto b = static_cast<std::uint8_t>(std::clamp(r + uniform(-60, 60), 0, 255));
      bool disc = uniform(0, 2) == 0;
      for (int y = cy - h; y <= cy + h; ++y) {
        for (int x = cx - w; x <= cx + w; ++x) {
          if (disc) {
            double dx = static_cast<double>(x - cx) / w;
            double dy = static_cast<double>(y - cy) / h;
            if (dx * dx + dy * dy > 1.0) continue;
          }
          put(p, x, y, r, g, b);
        }
      }
    }
  }
  return p;
}

}  // namespace ovrenta
