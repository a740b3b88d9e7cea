#include "platform/ui/InputField.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void InputField::start() {
  if (!placeholderPhrase.empty()) placeholder = runtime().phrases().text(placeholderPhrase);
}

void InputField::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["placeholder"] = placeholder;
}

}  // namespace ovrenta
