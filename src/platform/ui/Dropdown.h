#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/UiAction.h"

namespace ovrenta {

class Object;

// A menu of labelled options; choosing one runs the wired actions with its index. A tap on the
// control opens its list under it; a tap on an item picks that option and closes the list, a tap
// anywhere else closes it and picks nothing. `options` are the values the screen compares;
// `labels` are the phrase names shown for them (in the app's language), the option itself where
// an option has no label.
class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  std::vector<std::string> labels;
  int value = 0;
  float itemHeight = 140;  // UI units
  float listWidth = 720;   // UI units
  std::vector<UiAction> onValueChanged;
  void addListener(std::function<void(int)> listener) { listeners_.push_back(std::move(listener)); }
  void select(int index);
  // What the person reads for option `index`.
  std::string shownLabel(std::size_t index) const;

  void show();
  void hide();
  void toggle() { expanded() ? hide() : show(); }
  bool expanded() const;

  void onRectChanged() override;
  void dump(nlohmann::json& out) const override;

 private:
  void place();
  std::vector<std::function<void(int)>> listeners_;
  // Made under the canvas on the first show, so they draw over the rest of the screen; they go
  // with the screen, as the menu does.
  Object* blocker_ = nullptr;
  Object* list_ = nullptr;
};

}  // namespace ovrenta
