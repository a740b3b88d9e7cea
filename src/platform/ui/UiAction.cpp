/*
 * Turns the action lists written in layouts into bound calls and runs them. Parsing resolves the
 * object, component and operation up front, so a wiring mistake fails when the layout is read and
 * not at the tap. The resulting targets are plain pointers, which is why a copied object's actions
 * have to be remapped.
 */
#include "platform/ui/UiAction.h"

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"

namespace ovrenta {

Result<std::vector<UiAction>> parseActions(const nlohmann::json& j, const ObjectResolver& resolve) {
  if (!j.is_array()) return fail("expected a list of actions");
  std::vector<UiAction> actions;
  for (const auto& e : j) {
    std::string text;
    // Stays JSON null when the entry gives no argument, and null is then what the operation's
    // check sees.
    nlohmann::json argument;
    if (e.is_string()) {
      text = e.get<std::string>();
    } else if (e.is_object() && e.contains("call") && e["call"].is_string()) {
      text = e["call"].get<std::string>();
      if (e.contains("arg")) argument = e["arg"];
    } else {
      return fail("an action is \"Object/Class.method\" or {\"call\": ..., \"arg\": ...}");
    }
    // The object path ends at the last '/', the class and method follow.
    std::size_t slash = text.rfind('/');
    std::size_t dot = text.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
      return fail("action \"" + text + "\" is not Object/Class.method");
    // For "Menu/Play/Button.tap" the path is "Menu/Play", the kind "Button" and the method "tap".
    std::string path = text.substr(0, slash);
    std::string kind = text.substr(slash + 1, dot - slash - 1);
    std::string method = text.substr(dot + 1);
    Object* target = resolve(path);
    if (target == nullptr) return fail("action \"" + text + "\": no object \"" + path + "\"");
    Component* component = nullptr;
    // The loop runs to the end, so among several components of one kind the last is taken.
    for (const auto& c : target->components()) {
      if (c->kind() == kind) component = c.get();
    }
    if (component == nullptr)
      return fail("action \"" + text + "\": object has no " + kind + " component");
    const ComponentClass* cls = target->runtime().registry().find(kind);
    const MethodBinding* operation = nullptr;
    if (cls != nullptr) {
      if (auto found = cls->methods.find(method); found != cls->methods.end())
        operation = &found->second;
    }
    if (operation == nullptr)
      return fail("action \"" + text + "\": " + kind + " has no operation " + method);
    if (operation->accepts) {
      if (auto suits = operation->accepts(argument); !suits)
        return fail("action \"" + text + "\": " + suits.error().message);
    }
    actions.push_back(UiAction{component, method, argument, text});
  }
  return actions;
}

void remapActions(std::vector<UiAction>& actions, const ObjectMap& map) {
  for (auto& a : actions) a.target = detail::remapComponent(a.target, map);
}

void runActions(const std::vector<UiAction>& actions, const nlohmann::json* overrideArg) {
  for (const auto& a : actions) {
    // An action without a target is skipped and the rest still run.
    if (a.target == nullptr) continue;
    a.target->runtime().registry().call(*a.target, a.method,
                                        overrideArg != nullptr ? *overrideArg : a.argument);
  }
}

}  // namespace ovrenta
