#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/UiAction.h"

namespace ovrenta {

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;
  // A phrase name: when set, the placeholder is the phrase's, in the app's language.
  std::string placeholderPhrase;
  // What the Enter key does when the field has the typing: the actions, then the listeners.
  std::vector<UiAction> onSubmit;
  // Whether typed text goes here (set by whatever routes the keyboard); the field then shows a
  // caret. Not a layout field.
  bool focused = false;
  void addSubmitListener(std::function<void()> listener) {
    submitListeners_.push_back(std::move(listener));
  }
  void submit();
  void start() override;
  void dump(nlohmann::json& out) const override;

 private:
  std::vector<std::function<void()>> submitListeners_;
};

}  // namespace ovrenta
