/*
 * Declares a tappable component that holds two lists of reactions, wired actions and callbacks
 * from code, which tap runs in that order.
 */
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/ui/UiAction.h"

namespace ovrenta {

class Button : public Component {
 public:
  bool interactable = true;
  std::vector<UiAction> onTap;
  // Actions added by code, after the wired ones.
  void addListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  // Leaves the wired onTap actions in place.
  void removeAllListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }
  void tap();
  void dump(nlohmann::json& out) const override;

 private:
  // Kept in the order added, which is the order tap calls them.
  std::vector<std::function<void()>> listeners_;
};

}  // namespace ovrenta
