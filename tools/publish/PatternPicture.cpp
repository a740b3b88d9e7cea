/*
 * Draws a picture from a seed alone: a diagonal gradient first, then four to seven discs or bars
 * over it, later ones covering earlier ones. Every choice is drawn from one Random, so the order
 * of the draws is part of the result, and one draw more or less changes all that follows.
 */
#include "publish/PatternPicture.h"

#include <array>

namespace ovrenta {

namespace {

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // `limit` must be above 0, so makePatternPicture needs a width and height of at least 1.
  int below(int limit) { return static_cast<int>(next() % static_cast<std::uint32_t>(limit)); }

 private:
  std::uint32_t state_;
};

using Colour = std::array<std::uint8_t, 3>;

// The braces fix the order of the three draws, which function arguments would not.
Colour randomColour(Random& random) {
  return {static_cast<std::uint8_t>(random.below(256)),
          static_cast<std::uint8_t>(random.below(256)),
          static_cast<std::uint8_t>(random.below(256))};
}

}  // namespace

Picture makePatternPicture(int width, int height, std::uint32_t seed) {
  Random random(seed);
  Picture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const Colour from = randomColour(random);
  const Colour to = randomColour(random);
  auto put = [&](int x, int y, const Colour& colour) {
    auto* pixel = &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
    pixel[3] = 255;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs from 0 at the top left to 256 at the bottom right: in a 4 by 2 picture each step adds
      // 64. The max keeps a single pixel from dividing by 0.
      const int t = (x + y) * 256 / std::max(1, width + height - 2);
      Colour colour;
      for (int c = 0; c < 3; ++c) {
        colour[c] = static_cast<std::uint8_t>((from[c] * (256 - t) + to[c] * t) / 256);
      }
      put(x, y, colour);
    }
  }
  const int shapes = 4 + random.below(4);
  const int scale = std::max(2, std::min(width, height) / 4);
  for (int shape = 0; shape < shapes; ++shape) {
    const Colour colour = randomColour(random);
    const int cx = random.below(width);
    const int cy = random.below(height);
    const int size = 1 + random.below(scale);
    const bool disc = random.below(2) == 0;
    for (int y = std::max(0, cy - size); y < std::min(height, cy + size); ++y) {
      // The box is twice as wide as it is high and cut at the picture's edges; a bar fills it, a
      // disc only its middle.
      for (int x = std::max(0, cx - size * 2); x < std::min(width, cx + size * 2); ++x) {
        const int dx = x - cx;
        const int dy = y - cy;
        if (disc ? dx * dx + dy * dy <= size * size : true) put(x, y, colour);
      }
    }
  }
  return picture;
}

}  // namespace ovrenta
