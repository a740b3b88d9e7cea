#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"

namespace ovrenta {

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
