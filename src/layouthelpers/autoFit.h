#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class GridLayoutGroup;
class RectTransform;

// Divides a grid's width into `cellsbyWidth` cells, each 0.7 times as high as wide. With
// `maxCellWidth` (UI units) set, a wide grid (a landscape screen) takes as many more cells
// across as keep each at most that wide.
class autoFit : public Component {
 public:
  int cellsbyWidth = 2;
  float maxCellWidth = 0;

  void start() override;
  void onRectChanged() override;

 private:
  void fit();
  GridLayoutGroup* gridLayoutGroup = nullptr;
  RectTransform* rect = nullptr;
};

}  // namespace ovrenta
