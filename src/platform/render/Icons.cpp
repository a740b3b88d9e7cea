#include "platform/render/Icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovrenta {

namespace {

constexpr float kInnerShare = 0.7f;  // inner radius over outer radius
constexpr float kGapDegrees = 90.0f;

std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Picture spinnerPicture(int side, float startDegrees, Color color) {
  Picture p;
  side = std::clamp(side, 1, kMaxPictureSide);
  p.width = p.height = side;
  p.pixels.assign(static_cast<std::size_t>(side) * side * 4, 0);
  const float outer = side / 2.0f;
  const float inner = outer * kInnerShare;
  const float centre = side / 2.0f;
  const float gapStart = std::fmod(std::fmod(startDegrees, 360.0f) + 360.0f, 360.0f);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // Pixel centres, y up so angles turn as the object does.
      const float dx = column + 0.5f - centre;
      const float dy = centre - (row + 0.5f);
      const float r = std::hypot(dx, dy);
      // Coverage across the ring's two edges, a pixel wide each.
      float cover = std::clamp(outer - r, 0.0f, 1.0f) * std::clamp(r - inner, 0.0f, 1.0f);
      if (cover <= 0) continue;
      float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
      float fromGap = std::fmod(angle - gapStart + 720.0f, 360.0f);
      if (fromGap < kGapDegrees) continue;
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(row) * side + column) * 4];
      px[0] = channel(color.r);
      px[1] = channel(color.g);
      px[2] = channel(color.b);
      px[3] = channel(color.a * cover);
    }
  }
  return p;
}

}  // namespace ovrenta
