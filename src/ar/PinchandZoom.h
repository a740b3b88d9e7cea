#pragma once

#include <array>
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class Object;

// While on, one finger drags the camera sideways and up or down and two fingers move it
// towards or away from the point between them. It moves the camera, never the content.
class PinchandZoom : public Component {
 public:
  bool enabledPinchandZoom = false;
  static constexpr float PanSpeed = 0.08f;
  static constexpr float ZoomSpeedTouch = 0.8f;
  Object* modelos = nullptr;
  Object* cam = nullptr;  // the main camera's object when the layout sets none

  void start() override;
  void update() override;
  void dump(nlohmann::json& out) const override;

 private:
  void HandleTouch();
  void PanCamera(Vec3 newPanPosition);
  void ZoomCamera(float offset, float speed);

  Vec3 lastPanPosition{};
  int panFingerId = 0;
  bool wasZoomingLastFrame = false;
  std::shared_ptr<std::array<Vec2, 2>> lastZoomPositions;
  Vec2 zoomCenter{};
};

}  // namespace ovrenta
