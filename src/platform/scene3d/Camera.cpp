/*
 * Converts between screen pixels and world points from the object's pose, the vertical field of
 * view and the screen size, and picks the scene's camera. The two conversions are inverses
 * wherever the depth and screen size are not zero.
 */
#include "platform/scene3d/Camera.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Scene.h"

namespace ovrenta {

namespace {
constexpr float kDegrees = 3.14159265358979f / 180.0f;
}

Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
  Vec2 size = runtime().screenSize();
  float aspect = size.y > 0 ? size.x / size.y : 1.0f;
  // Half the view's height at that depth. At 90 degrees and z = 2 it is 2; on a 200 x 100 screen
  // halfWidth is 4, so pixel (200, 50) gives the local point (4, 0, 2).
  float halfHeight = std::tan(fieldOfView * kDegrees / 2) * screen.z;
  float halfWidth = halfHeight * aspect;
  float nx = size.x > 0 ? screen.x / size.x * 2 - 1 : 0;
  float ny = size.y > 0 ? screen.y / size.y * 2 - 1 : 0;
  Vec3 local{nx * halfWidth, ny * halfHeight, screen.z};
  return object().position() + object().rotation().rotate(local);
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
  Vec2 size = runtime().screenSize();
  float aspect = size.y > 0 ? size.x / size.y : 1.0f;
  Vec3 local = object().rotation().inverse().rotate(world - object().position());
  // Depth 0 would divide by zero below, so the screen's centre stands in.
  if (local.z == 0) return {size.x / 2, size.y / 2, 0};
  float halfHeight = std::tan(fieldOfView * kDegrees / 2) * local.z;
  float halfWidth = halfHeight * aspect;
  return {(local.x / halfWidth + 1) / 2 * size.x, (local.y / halfHeight + 1) / 2 * size.y, local.z};
}

Camera* Camera::main(const Scene& scene) {
  auto cameras = scene.findComponents<Camera>(Inactive::Skip);
  for (Camera* c : cameras)
    if (c->enabled() && c->isMain) return c;
  for (Camera* c : cameras)
    if (c->enabled()) return c;
  return nullptr;
}

void Camera::dump(nlohmann::json& out) const {
  out["fieldOfView"] = fieldOfView;
  out["isMain"] = isMain;
}

}  // namespace ovrenta
