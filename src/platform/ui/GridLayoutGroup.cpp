#include "platform/ui/GridLayoutGroup.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void GridLayoutGroup::apply() {
  auto* own = object().getComponent<RectTransform>();
  if (own == nullptr) return;
  // Cells, spacing and padding are in UI units, as the rectangle's size is.
  float usable = own->size().x - paddingLeft;
  int columns = std::max(1, static_cast<int>((usable + spacing.x) / (cellSize.x + spacing.x)));
  int index = 0;
  for (const auto& child : object().children()) {
    if (!child->activeSelf()) continue;
    auto* r = child->getComponent<RectTransform>();
    if (r == nullptr) continue;
    int col = index % columns;
    int row = index / columns;
    r->anchorMin = {0, 1};
    r->anchorMax = {0, 1};
    r->pivot = {0, 1};
    r->sizeDelta = cellSize;
    r->anchoredPosition = {paddingLeft + col * (cellSize.x + spacing.x),
                           -(paddingTop + row * (cellSize.y + spacing.y))};
    ++index;
  }
}

void GridLayoutGroup::dump(nlohmann::json& out) const {
  out["cellSize"] = toJson(cellSize);
  out["spacing"] = toJson(spacing);
}

}  // namespace ovrenta
