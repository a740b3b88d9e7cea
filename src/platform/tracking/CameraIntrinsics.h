#pragma once

#include <cmath>
#include <numbers>

namespace ovrenta {

// Pinhole camera in pixels, no lens distortion: a point (x, y, z) in camera space lands on
// (fx x / z + cx, fy y / z + cy) with the frame's top-left corner at (0, 0).
struct CameraIntrinsics {
  double fx = 0;
  double fy = 0;
  double cx = 0;
  double cy = 0;

  bool valid() const { return fx > 0 && fy > 0; }

  // What we assume when a camera tells us nothing: square pixels, the principal point in the
  // middle, and the horizontal field of view of a typical phone camera.
  static CameraIntrinsics fromHorizontalFov(int width, int height, double degrees = 60.0) {
    const double f = 0.5 * width / std::tan(0.5 * degrees * std::numbers::pi / 180.0);
    return {f, f, 0.5 * width, 0.5 * height};
  }
};

}  // namespace ovrenta
