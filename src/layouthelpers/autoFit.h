#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class GridLayoutGroup;
class RectTransform;

// Divides a grid's width into `cellsbyWidth` cells, each 0.7 times as high as wide.
class autoFit : public Component {
 public:
  int cellsbyWidth = 2;

  void start() override;
  void onRectChanged() override;

 private:
  void fit();
  GridLayoutGroup* gridLayoutGroup = nullptr;
  RectTransform* rect = nullptr;
};

}  // namespace ovrenta
