#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class RectTransform;

// Turns a spinner clockwise without pause, 300 degrees a second.
class Loader : public Component {
 public:
  void start() override;
  void update() override;

 private:
  RectTransform* rectComponent = nullptr;
  float rotateSpeed = 200;
};

}  // namespace ovrenta
