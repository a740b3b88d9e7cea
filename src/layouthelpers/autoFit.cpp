/*
 * Sets a grid's cell size from its rectangle's width, once at the start and again whenever the
 * rectangle changes.
 */
#include "layouthelpers/autoFit.h"

#include <cmath>

#include "platform/engine/Object.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void autoFit::start() {
  gridLayoutGroup = object().getComponent<GridLayoutGroup>();
  rect = object().getComponent<RectTransform>();
  fit();
}

void autoFit::onRectChanged() {
  if (gridLayoutGroup != nullptr) fit();
}

void autoFit::fit() {
  if (gridLayoutGroup == nullptr || rect == nullptr) return;
  float w = rect->size().x;
  float cells = static_cast<float>(cellsbyWidth);
  // Width 1000, 2 cells and a limit of 300: 500 is too wide, so ceil(3.33) = 4 cells, each 250 by
  // 175.
  if (maxCellWidth > 0 && w / cells > maxCellWidth) cells = std::ceil(w / maxCellWidth);
  gridLayoutGroup->cellSize = {w / cells, w / cells * 0.7f};
}

}  // namespace ovrenta
