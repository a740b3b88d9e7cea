#pragma once

#include <nlohmann/json_fwd.hpp>
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

// A UI root: its rectangle is the screen. With a reference resolution its UI units scale with
// the screen: a layout written for the reference size keeps its proportions on any screen.
// `matchWidthOrHeight` says which side the scale follows: 0 the width, 1 the height, values
// between blend the two (geometrically, so a screen twice the size on both sides scales by 2).
// Without one (0 x 0) a UI unit is a screen pixel.
class Canvas : public Component {
 public:
  int sortingOrder = 0;
  Vec2 referenceResolution{};
  float matchWidthOrHeight = 0;
  // Screen pixels per UI unit on a screen of `screen` pixels.
  float scaleFactor(Vec2 screen) const;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
