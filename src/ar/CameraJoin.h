#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class Object;

// Keeps its object on the line from the parent's origin through the AR camera, 120 units
// out, facing `cube`.
class CameraJoin : public Component {
 public:
  Object* ARCamera = nullptr;
  Object* cube = nullptr;

  void update() override;
};

}  // namespace ovrenta
