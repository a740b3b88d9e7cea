#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

// Places the active children in rows of equal cells, left to right, the first row at the top
// ("UpperLeft") or, for a grid that must not grow down over what lies below it, at the bottom
// ("LowerLeft", later rows above it). With `childAlignment` ending in "Center" each row's cells
// stand in the middle of the grid's width rather than at its left.
class GridLayoutGroup : public Component {
 public:
  Vec2 cellSize{100, 100};
  Vec2 spacing{};
  float paddingLeft = 0, paddingTop = 0;
  std::string startCorner = "UpperLeft";
  std::string childAlignment = "UpperLeft";
  void apply();
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
