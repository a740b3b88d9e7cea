/*
 * Lays out the active children that have a RectTransform by overwriting their anchors, pivot, size
 * and position. The column count comes from the grid's own width, and a child's index among those
 * kept gives its column and row.
 */
#include "platform/ui/GridLayoutGroup.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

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
  // A row has one spacing fewer than cells, hence the extra one added: 320 usable with cells of
  // 100 and spacing 10 gives 330 / 110 = 3. At least one column keeps the divisions below valid.
  int columns = std::max(1, static_cast<int>((usable + spacing.x) / (cellSize.x + spacing.x)));
  const bool fromBottom = startCorner == "LowerLeft";
  const Vec2 corner{0, fromBottom ? 0.0f : 1.0f};
  std::vector<RectTransform*> cells;
  for (const auto& child : object().children()) {
    // A child on its way out already leaves its cell to the next one.
    if (!child->activeSelf() || child->destroying()) continue;
    if (auto* r = child->getComponent<RectTransform>()) cells.push_back(r);
  }
  const bool centred = childAlignment.ends_with("Center");
  const int count = static_cast<int>(cells.size());
  for (int index = 0; index < count; ++index) {
    RectTransform* r = cells[static_cast<std::size_t>(index)];
    int col = index % columns;
    int row = index / columns;
    float left = paddingLeft;
    if (centred) {
      // The last row may be short: 5 cells in 3 columns leave 2 there, 210 wide, so they shift
      // right by (320 - 210) / 2 = 55.
      const int inRow = std::min(columns, count - row * columns);
      left += (usable - (inRow * cellSize.x + (inRow - 1) * spacing.x)) / 2;
    }
    r->anchorMin = corner;
    r->anchorMax = corner;
    r->pivot = corner;
    // Both anchors are the same point, so sizeDelta is the whole size.
    r->sizeDelta = cellSize;
    float down = paddingTop + row * (cellSize.y + spacing.y);
    // Y grows upwards, so rows counted from the top take negative positions.
    r->anchoredPosition = {left + col * (cellSize.x + spacing.x),
                           fromBottom ? row * (cellSize.y + spacing.y) : -down};
  }
}

void GridLayoutGroup::dump(nlohmann::json& out) const {
  out["cellSize"] = toJson(cellSize);
  out["spacing"] = toJson(spacing);
  out["startCorner"] = startCorner;
  out["childAlignment"] = childAlignment;
}

}  // namespace ovrenta
