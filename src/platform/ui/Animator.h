#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"

namespace ovrenta {

// Parameters of an animation controller; the panels' open and close
// animations read "isOpen". With `showWith` naming a parameter, the object is
// shown while that parameter is true and hidden while it is false.
class Animator : public Component {
 public:
  std::string showWith;
  void setBool(const std::string& name, bool value);
  bool getBool(const std::string& name) const;
  void dump(nlohmann::json& out) const override;
  std::map<std::string, bool> bools;
};

}  // namespace ovrenta
