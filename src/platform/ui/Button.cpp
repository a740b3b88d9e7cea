/*
 * Runs a tap: the wired actions first, then the listeners added by code, provided the button is
 * interactable, active and enabled.
 */
#include "platform/ui/Button.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Button::tap() {
  if (!interactable || !isActiveAndEnabled()) return;
  runtime().log().info("tap " + object().path());
  runActions(onTap, nullptr);
  // Copy: a listener may add or clear listeners.
  auto listeners = listeners_;
  for (auto& l : listeners) l();
}

void Button::dump(nlohmann::json& out) const {
  out["interactable"] = interactable;
  auto list = nlohmann::json::array();
  for (const auto& a : onTap) list.push_back(a.text);
  out["onTap"] = list;
  // Only the number is written, since a std::function has no text to show.
  out["listeners"] = listeners_.size();
}

}  // namespace ovrenta
