/*
 * Declares a component that holds a colour, opaque white by default, and an icon string.
 */
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class VectorIcon : public Component {
 public:
  Color color{1, 1, 1, 1};
  std::string icon;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
