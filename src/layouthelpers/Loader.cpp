/*
 * Turns its object about z each frame by an angle scaled to the frame's time, so the speed does
 * not depend on the frame rate.
 */
#include "layouthelpers/Loader.h"

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Loader::start() {
  rectComponent = object().getComponent<RectTransform>();
}

void Loader::update() {
  // A frame of 0.02 s gives 200 * 0.02 * -1.5 = -6 degrees.
  float degrees = rotateSpeed * static_cast<float>(runtime().clock().deltaTime()) * -1.5f;
  Quat turn = Quat::axisAngle({0, 0, 1}, degrees * 3.14159265358979f / 180.0f);
  object().setLocalRotation(object().localRotation() * turn);
}

}  // namespace ovrenta
