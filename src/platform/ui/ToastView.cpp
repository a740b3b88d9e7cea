/*
 * Mirrors the runtime's current toast into a text and hides the children without one.
 */
#include "platform/ui/ToastView.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void ToastView::update() {
  const ToastMessage* toast = runtime().currentToast();
  // Inactive texts count too, since the children are hidden while there is no toast.
  auto* text = object().getComponentInChildren<Text>(Inactive::Include);
  if (text != nullptr) text->text = toast != nullptr ? toast->text : std::string();
  for (const auto& child : object().children()) child->setActive(toast != nullptr);
}

}  // namespace ovrenta
