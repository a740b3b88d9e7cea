#pragma once

#include <nlohmann/json_fwd.hpp>
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

// Places the active children in rows of equal cells, top-left first.
class GridLayoutGroup : public Component {
 public:
  Vec2 cellSize{100, 100};
  Vec2 spacing{};
  float paddingLeft = 0, paddingTop = 0;
  void apply();
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
