#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

// A box that touches and rays hit while enabled, in the object's own space.
class Collider : public Component {
 public:
  Vec3 center{};
  Vec3 size{1, 1, 1};

  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
