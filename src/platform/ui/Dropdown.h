#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/UiAction.h"

namespace ovrenta {

// A menu of labelled options; choosing one runs the wired actions with its index.
class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  int value = 0;
  std::vector<UiAction> onValueChanged;
  void addListener(std::function<void(int)> listener) { listeners_.push_back(std::move(listener)); }
  void select(int index);
  std::string selectedLabel() const;
  void dump(nlohmann::json& out) const override;

 private:
  std::vector<std::function<void(int)>> listeners_;
};

}  // namespace ovrenta
