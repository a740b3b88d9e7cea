/*
 * Moves the camera from touch input while enabledPinchandZoom is on. update() passes each frame to
 * HandleTouch(), which pans with one finger and zooms with two, comparing the current positions
 * with those remembered from an earlier frame. Logic sets modelos and the switch when it detaches
 * content, and zooming does nothing without modelos.
 */
#include "ar/PinchandZoom.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/Camera.h"

namespace ovrenta {

void PinchandZoom::start() {
  if (cam == nullptr) {
    if (Camera* main = Camera::main(runtime().scene())) cam = &main->object();
  }
}

void PinchandZoom::update() {
  if (enabledPinchandZoom) HandleTouch();
}

void PinchandZoom::HandleTouch() {
  const auto& touches = runtime().input().touches();
  if (touches.size() == 2) {
    auto positions = std::make_shared<std::array<Vec2, 2>>(
        std::array<Vec2, 2>{touches[0].position, touches[1].position});
    // The first frame of a pinch only records the positions, since a change in distance needs two
    // frames. Fingers 200 apart and then 210 apart give an offset of 10.
    if (wasZoomingLastFrame && lastZoomPositions) {
      float newDistance = ((*positions)[0] - (*positions)[1]).length();
      float oldDistance = ((*lastZoomPositions)[0] - (*lastZoomPositions)[1]).length();
      zoomCenter = ((*positions)[0] + (*positions)[1]) * 0.5f;
      ZoomCamera(newDistance - oldDistance, ZoomSpeedTouch);
    } else {
      wasZoomingLastFrame = true;
    }
    lastZoomPositions = std::move(positions);
    return;
  }
  if (touches.size() == 1) {
    // Ends the pinch, so a second finger put down later starts from fresh positions.
    wasZoomingLastFrame = false;
    const Touch& t = touches[0];
    if (t.phase == TouchPhase::Began) {
      lastPanPosition = {t.position.x, t.position.y, 0};
      // Only this finger may pan. Another finger left alone on the screen is ignored until a new
      // touch begins.
      panFingerId = t.id;
    } else if (t.id == panFingerId && t.phase == TouchPhase::Moved) {
      PanCamera({t.position.x, t.position.y, 0});
    }
    return;
  }
  wasZoomingLastFrame = false;
}

void PinchandZoom::PanCamera(Vec3 newPanPosition) {
  if (cam != nullptr) {
    // Old minus new moves the camera against the finger, so the scene appears to follow it. A drag
    // of 10 to the right gives d.x = -10 and a move of -0.8 along right().
    Vec3 d = lastPanPosition - newPanPosition;
    Vec3 move = cam->right() * (d.x * PanSpeed) + cam->up() * (d.y * PanSpeed);
    cam->setPosition(cam->position() + move);
  }
  lastPanPosition = newPanPosition;
}

void PinchandZoom::ZoomCamera(float offset, float speed) {
  if (offset == 0 || cam == nullptr || modelos == nullptr) return;
  Camera* camera = cam->getComponent<Camera>();
  if (camera == nullptr) return;
  float distance = (cam->position() - modelos->position()).length();
  Vec3 p = camera->screenToWorldPoint({zoomCenter.x, zoomCenter.y, modelos->position().z + 0.2f});
  // dir points from p back to the camera. Subtracting it below moves towards p when the fingers
  // spread and away when they close.
  Vec3 dir = cam->position() - p;
  // At a distance of 1 or less only moving closer is refused, so the user can still back out.
  if (offset > 0 && distance <= 1) return;
  cam->setPosition(cam->position() - dir * (offset * speed));
}

void PinchandZoom::dump(nlohmann::json& out) const {
  out["enabledPinchandZoom"] = enabledPinchandZoom;
  out["modelos"] = modelos != nullptr ? nlohmann::json(modelos->path()) : nlohmann::json();
}

}  // namespace ovrenta
