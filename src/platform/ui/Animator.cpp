/*
 * Stores named flags and, when the flag that showWith names is set, switches the object's active
 * state to the same value.
 */
#include "platform/ui/Animator.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Animator::setBool(const std::string& name, bool value) {
  bools[name] = value;
  if (!showWith.empty() && name == showWith) object().setActive(value);
}

bool Animator::getBool(const std::string& name) const {
  auto it = bools.find(name);
  // A name that was never set reads as false, and asking does not add it.
  return it != bools.end() && it->second;
}

void Animator::dump(nlohmann::json& out) const {
  out["bools"] = bools;
}

}  // namespace ovrenta
