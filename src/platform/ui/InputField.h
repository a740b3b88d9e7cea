#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"

namespace ovrenta {

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;
  // A phrase name: when set, the placeholder is the phrase's, in the app's language.
  std::string placeholderPhrase;
  void start() override;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
