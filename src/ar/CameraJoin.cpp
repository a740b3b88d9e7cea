#include "ar/CameraJoin.h"

#include <cmath>

#include "platform/engine/Object.h"

namespace ovrenta {

void CameraJoin::update() {
  if (ARCamera == nullptr) return;
  Vec3 p = ARCamera->localPosition();
  float s = std::sqrt(14400.0f / (p.x * p.x + p.y * p.y + p.z * p.z));
  // The camera on its parent's origin (or a position that is not a number) gives no direction.
  if (std::isnan(p.x * s)) return;
  object().setLocalPosition(p * s);
  if (cube == nullptr) return;
  object().setRotation(Quat::lookRotation(cube->position() - object().position(), ARCamera->up()));
}

}  // namespace ovrenta
