#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/ComponentRegistry.h"
#include "platform/system/Error.h"

namespace ovrenta {

class Component;

// An operation wired in a layout: "Object/Class.method" with an optional argument.
struct UiAction {
  Component* target = nullptr;
  std::string method;
  nlohmann::json argument;
  std::string text;  // as written, for dumps
};

Result<std::vector<UiAction>> parseActions(const nlohmann::json& j, const ObjectResolver& resolve);
void remapActions(std::vector<UiAction>& actions, const ObjectMap& map);
// Runs each action, with `overrideArg` in place of the wired arguments when given.
void runActions(const std::vector<UiAction>& actions, const nlohmann::json* overrideArg);

}  // namespace ovrenta
