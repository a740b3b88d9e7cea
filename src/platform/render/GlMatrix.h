#pragma once

// The matrices the renderer's passes draw with.

#include <array>
#include <cmath>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/scene3d/Camera.h"

namespace ovrenta {

constexpr float kGlDegrees = 3.14159265358979f / 180.0f;

// Column-major, as GL takes it.
struct Mat4 {
  std::array<float, 16> m{};

  static Mat4 identity() {
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
  }
  float& at(int row, int column) { return m[column * 4 + row]; }
  float at(int row, int column) const { return m[column * 4 + row]; }
  // The first three rows of `column`.
  void setColumn(int column, Vec3 v) {
    at(0, column) = v.x;
    at(1, column) = v.y;
    at(2, column) = v.z;
  }
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += at(row, k) * o.at(k, column);
        r.at(row, column) = sum;
      }
    return r;
  }
};

inline Mat4 translation(Vec3 t) {
  Mat4 r = Mat4::identity();
  r.setColumn(3, t);
  return r;
}

inline Mat4 scaling(Vec3 s) {
  Mat4 r = Mat4::identity();
  r.at(0, 0) = s.x;
  r.at(1, 1) = s.y;
  r.at(2, 2) = s.z;
  return r;
}

// The matrix whose columns are the rotated axes, so it agrees with Quat::rotate.
inline Mat4 rotation(Quat q) {
  Mat4 r = Mat4::identity();
  Vec3 axes[] = {q.rotate({1, 0, 0}), q.rotate({0, 1, 0}), q.rotate({0, 0, 1})};
  for (int column = 0; column < 3; ++column) r.setColumn(column, axes[column]);
  return r;
}

// Object space to world space, composed the way Object::transformPoint walks the parents.
inline Mat4 objectToWorld(const Object& object) {
  Mat4 local = translation(object.localPosition()) * rotation(object.localRotation()) *
               scaling(object.localScale());
  return object.parent() != nullptr ? objectToWorld(*object.parent()) * local : local;
}

// World space to clip space for the camera, the projection Camera::worldToScreenPoint makes:
// the camera looks along +Z with +Y up and +X to the right of the screen.
inline Mat4 worldToClip(const Camera& camera, Vec2 screen) {
  // The camera has no clip planes of its own; these keep a phone-sized scene in depth range.
  constexpr float kNear = 0.05f;
  constexpr float kFar = 5000.0f;
  const Object& eye = camera.object();
  Quat inverse = eye.rotation().inverse();
  Mat4 view = rotation(inverse) * translation(-eye.position());
  float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  float halfHeight = std::tan(camera.fieldOfView * kGlDegrees / 2);
  Mat4 projection;
  projection.at(0, 0) = 1 / (halfHeight * aspect);
  projection.at(1, 1) = 1 / halfHeight;
  projection.at(2, 2) = (kFar + kNear) / (kFar - kNear);
  projection.at(2, 3) = -2 * kFar * kNear / (kFar - kNear);
  projection.at(3, 2) = 1;
  return projection * view;
}

// Screen pixels (origin bottom-left) to clip space.
inline Mat4 pixelsToClip(Vec2 screen) {
  return translation({-1, -1, 0}) * scaling({2 / screen.x, 2 / screen.y, 1});
}

inline Mat4 rectTransform(const Rect& rect) {
  return translation({rect.x, rect.y, 0}) * scaling({rect.width, rect.height, 1});
}

}  // namespace ovrenta
