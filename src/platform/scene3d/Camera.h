#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class Scene;

// A perspective camera looking along its object's forward axis (+Z) with +Y up, filling the
// screen.
class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, in degrees
  bool isMain = true;

  // The world point on the ray through a screen pixel (origin bottom-left) at `screen.z` units
  // in front of the camera along its viewing direction.
  Vec3 screenToWorldPoint(Vec3 screen) const;
  // The screen pixel a world point lands on, with its depth in front of the camera as z.
  Vec3 worldToScreenPoint(Vec3 world) const;

  // The first active main camera of the scene, else its first active camera.
  static Camera* main(const Scene& scene);

  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
