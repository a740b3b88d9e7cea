#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class Text : public Component {
 public:
  std::string text;
  float fontSize = 32;
  Color color{0, 0, 0, 1};
  bool raycastTarget = false;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
