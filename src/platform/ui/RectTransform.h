#pragma once

#include <nlohmann/json_fwd.hpp>
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

enum class Axis { Horizontal, Vertical };

// Place and size of a UI object relative to its parent's rectangle: anchors
// as fractions of the parent, a pivot, a position of the pivot from the
// anchors, and a size added to the anchors' span. Positions and sizes are in the canvas's UI
// units; worldRect turns them into screen pixels with the canvas's scale.
class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
  // The widest it may be, in UI units, around its pivot (0: as wide as its anchors make it): a
  // field stretched across a phone's width need not stretch across a landscape window.
  float maxWidth = 0;

  // The rectangle in screen pixels, origin bottom-left, from the parents' rectangles.
  Rect worldRect() const;
  // Size from the anchors and sizeDelta within the parent's rectangle, in UI units.
  Vec2 size() const;
  // Screen pixels per UI unit: the scale of the nearest canvas above (or on) this object.
  float canvasScale() const;
  // Makes the size along `axis` equal `size` (UI units) with the anchors as they are.
  void setSizeWithCurrentAnchors(Axis axis, float size);
  RectTransform* parentRect() const;
  // The parent's rectangle in screen pixels; the screen's for a root.
  Rect parentWorldRect() const;
  void dump(nlohmann::json& out) const override;

  Rect lastRect{};  // as of the last layout pass, for change notification
  bool laidOut = false;
};

}  // namespace ovrenta
