#pragma once

#include <nlohmann/json_fwd.hpp>
#include "platform/engine/Component.h"

namespace ovrenta {

// A UI root: its rectangle is the screen.
class Canvas : public Component {
 public:
  int sortingOrder = 0;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
