#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovrenta {

// An 8-bit grayscale picture with rows packed one after the other.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A borrowed 8-bit grayscale picture, rows `stride` bytes apart; what a camera hands over
// without a copy.
struct GrayImageView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;

  static GrayImageView of(const GrayImage& image) {
    return {image.pixels.data(), image.width, image.height, image.width};
  }
};

}  // namespace ovrenta
