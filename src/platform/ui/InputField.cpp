/*
 * Resolves the placeholder from its phrase at start, and on submit runs the wired actions and then
 * the listeners.
 */
#include "platform/ui/InputField.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void InputField::start() {
  // Overwrites a placeholder set earlier; with no phrase name that text stays.
  if (!placeholderPhrase.empty()) placeholder = runtime().phrases().text(placeholderPhrase);
}

void InputField::submit() {
  // A hidden or disabled field ignores the submit, without a log line.
  if (!isActiveAndEnabled()) return;
  runtime().log().info("submit " + object().path());
  runActions(onSubmit, nullptr);
  // Copy: a listener may add listeners.
  auto listeners = submitListeners_;
  for (auto& l : listeners) l();
}

void InputField::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["placeholder"] = placeholder;
  auto list = nlohmann::json::array();
  for (const auto& a : onSubmit) list.push_back(a.text);
  // Listeners added by code do not appear here.
  out["onSubmit"] = list;
}

}  // namespace ovrenta
