/*
 * Works out UI rectangles in screen pixels from anchors, pivot, position and size. Nothing is
 * cached: worldRect asks parentWorldRect, which asks the parent's worldRect, and so on up to the
 * canvas or the screen, so a changed ancestor shows at the next call. Anchors are fractions of a
 * pixel rectangle, while offsets and sizes are UI units that canvasScale turns into pixels.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

RectTransform* RectTransform::parentRect() const {
  for (Object* p = object().parent(); p != nullptr; p = p->parent()) {
    if (auto* r = p->getComponent<RectTransform>()) return r;
    // A canvas ends the search, so a rectangle under a canvas without one of its own is laid out
    // on the whole screen.
    if (p->getComponent<Canvas>() != nullptr) return nullptr;
  }
  return nullptr;
}

Rect RectTransform::parentWorldRect() const {
  if (RectTransform* p = parentRect()) return p->worldRect();
  Vec2 screen = runtime().screenSize();
  return Rect{0, 0, screen.x, screen.y};
}

Rect RectTransform::worldRect() const {
  Rect parent = parentWorldRect();
  // A canvas on this very object covers the screen.
  if (object().getComponent<Canvas>() != nullptr && parentRect() == nullptr) return parent;
  float minX = parent.x + anchorMin.x * parent.width;
  float maxX = parent.x + anchorMax.x * parent.width;
  float minY = parent.y + anchorMin.y * parent.height;
  float maxY = parent.y + anchorMax.y * parent.height;
  float scale = canvasScale();
  float w = (maxX - minX) + sizeDelta.x * scale;
  if (maxWidth > 0) w = std::min(w, maxWidth * scale);
  float h = (maxY - minY) + sizeDelta.y * scale;
  // The pivot sits at the anchors' reference point plus anchoredPosition.
  float refX = minX + (maxX - minX) * pivot.x + anchoredPosition.x * scale;
  float refY = minY + (maxY - minY) * pivot.y + anchoredPosition.y * scale;
  return Rect{refX - pivot.x * w, refY - pivot.y * h, w, h};
}

Vec2 RectTransform::size() const {
  Rect r = worldRect();
  float scale = canvasScale();
  return {r.width / scale, r.height / scale};
}

float RectTransform::canvasScale() const {
  for (const Object* o = &object(); o != nullptr; o = o->parent()) {
    if (auto* canvas = o->getComponent<Canvas>()) {
      float scale = canvas->scaleFactor(runtime().screenSize());
      // size and setSizeWithCurrentAnchors divide by this, so a zero, negative or non-finite scale
      // becomes 1.
      return scale > 0 && std::isfinite(scale) ? scale : 1.0f;
    }
  }
  return 1;
}

void RectTransform::setSizeWithCurrentAnchors(Axis axis, float newSize) {
  Rect parent = parentWorldRect();
  float scale = canvasScale();
  if (axis == Axis::Horizontal) {
    // Solves worldRect's width for sizeDelta. With anchors 0 and 1 on a 600-pixel parent at scale
    // 2, 200 units need 200 - 600 / 2 = -100, which worldRect turns into 600 - 200 = 400 pixels.
    sizeDelta.x = newSize - (anchorMax.x - anchorMin.x) * parent.width / scale;
  } else {
    sizeDelta.y = newSize - (anchorMax.y - anchorMin.y) * parent.height / scale;
  }
}

void RectTransform::dump(nlohmann::json& out) const {
  out["anchorMin"] = toJson(anchorMin);
  out["anchorMax"] = toJson(anchorMax);
  out["pivot"] = toJson(pivot);
  out["pos"] = toJson(anchoredPosition);
  out["size"] = toJson(sizeDelta);
  out["rect"] = toJson(worldRect());
}

}  // namespace ovrenta
