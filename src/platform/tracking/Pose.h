#pragma once

#include <array>

namespace ovrenta {

struct Vec3d {
  double x = 0;
  double y = 0;
  double z = 0;
};

// Unit quaternion, w the scalar part.
struct Quaternion {
  double w = 1;
  double x = 0;
  double y = 0;
  double z = 0;
};

// Where a target sits relative to the camera. Camera axes: x right, y down, z forward (out of the
// lens). Target axes: origin at its centre, x along its top edge to the right, y along its left
// edge downwards, z into the print; lengths in the target's own units (its width and height).
// A target seen head-on, upright, 50 units away has rotation identity and position (0, 0, 50).
struct Pose {
  Vec3d position;
  Quaternion rotation;

  // The other way round: where the camera sits in target space. With the world centred on a
  // target, this is the AR camera's placement.
  Pose inverse() const {
    const Quaternion c{rotation.w, -rotation.x, -rotation.y, -rotation.z};
    return {rotate(c, {-position.x, -position.y, -position.z}), c};
  }

  static Vec3d rotate(const Quaternion& q, const Vec3d& v) {
    // v + 2 w (u x v) + 2 u x (u x v), u the vector part of q
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z),
                  2 * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
  }

  // Column-major 4x4 transform from target space to camera space.
  std::array<float, 16> matrix() const {
    const double w = rotation.w, x = rotation.x, y = rotation.y, z = rotation.z;
    std::array<float, 16> m{};
    m[0] = static_cast<float>(1 - 2 * (y * y + z * z));
    m[1] = static_cast<float>(2 * (x * y + w * z));
    m[2] = static_cast<float>(2 * (x * z - w * y));
    m[4] = static_cast<float>(2 * (x * y - w * z));
    m[5] = static_cast<float>(1 - 2 * (x * x + z * z));
    m[6] = static_cast<float>(2 * (y * z + w * x));
    m[8] = static_cast<float>(2 * (x * z + w * y));
    m[9] = static_cast<float>(2 * (y * z - w * x));
    m[10] = static_cast<float>(1 - 2 * (x * x + y * y));
    m[12] = static_cast<float>(position.x);
    m[13] = static_cast<float>(position.y);
    m[14] = static_cast<float>(position.z);
    m[15] = 1.0f;
    return m;
  }
};

}  // namespace ovrenta
