#include "platform/ui/Dropdown.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Dropdown::select(int index) {
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  value = index;
  nlohmann::json arg = index;
  runActions(onValueChanged, &arg);
  auto listeners = listeners_;
  for (auto& l : listeners) l(index);
}

std::string Dropdown::selectedLabel() const {
  return value >= 0 && value < static_cast<int>(options.size()) ? options[value] : std::string();
}

void Dropdown::dump(nlohmann::json& out) const {
  out["options"] = options;
  out["value"] = value;
}

}  // namespace ovrenta
