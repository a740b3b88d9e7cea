/*
 * Turns a ratio and a mode name into a new size for the object's own RectTransform. Two modes
 * derive one side from the other; the fit and envelope modes compute both from the parent's
 * rectangle.
 */
#include "platform/ui/AspectRatioFitter.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

AspectMode AspectRatioFitter::mode() const {
  if (aspectMode == "WidthControlsHeight") return AspectMode::WidthControlsHeight;
  if (aspectMode == "HeightControlsWidth") return AspectMode::HeightControlsWidth;
  if (aspectMode == "EnvelopeParent") return AspectMode::EnvelopeParent;
  if (aspectMode == "None") return AspectMode::None;
  // Unknown names fall back to fitting, the same as the default.
  return AspectMode::FitInParent;
}

void AspectRatioFitter::apply() {
  auto* rect = object().getComponent<RectTransform>();
  if (rect == nullptr || aspectRatio <= 0) return;
  AspectMode m = mode();
  if (m == AspectMode::None) return;
  if (m == AspectMode::WidthControlsHeight) {
    rect->setSizeWithCurrentAnchors(Axis::Vertical, rect->size().x / aspectRatio);
    return;
  }
  if (m == AspectMode::HeightControlsWidth) {
    rect->setSizeWithCurrentAnchors(Axis::Horizontal, rect->size().y * aspectRatio);
    return;
  }
  // Fit or envelope the parent's rectangle, centred.
  Rect parent = rect->parentWorldRect();
  // The parent's rectangle is in screen pixels, while sizeDelta below is in UI units.
  float scale = rect->canvasScale();
  parent.width /= scale;
  parent.height /= scale;
  float w = parent.width;
  float h = w / aspectRatio;
  // In a 200 by 100 parent with ratio 1, full width gives 200 by 200, too tall: fitting shrinks it
  // to 100 by 100, enveloping keeps it.
  bool tooTall = h > parent.height;
  if ((m == AspectMode::FitInParent && tooTall) || (m == AspectMode::EnvelopeParent && !tooTall)) {
    h = parent.height;
    w = h * aspectRatio;
  }
  rect->anchorMin = {0, 0};
  rect->anchorMax = {1, 1};
  rect->anchoredPosition = {};
  // With the anchors stretched over the parent, sizeDelta is only the difference from its size.
  rect->sizeDelta = {w - parent.width, h - parent.height};
}

void AspectRatioFitter::dump(nlohmann::json& out) const {
  out["aspectRatio"] = aspectRatio;
  out["aspectMode"] = aspectMode;
}

}  // namespace ovrenta
