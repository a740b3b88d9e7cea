/*
 * Looks a class up by its kind text and runs the functions stored with it to make, copy, repoint
 * or call a component. An unregistered kind gives null, false or no effect, so callers that want
 * an error must report it themselves.
 */
#include "platform/engine/ComponentRegistry.h"

namespace ovrenta {

const ComponentClass* ComponentRegistry::find(std::string_view kind) const {
  auto it = classes_.find(kind);
  return it != classes_.end() ? &it->second : nullptr;
}

std::unique_ptr<Component> ComponentRegistry::create(std::string_view kind) const {
  const ComponentClass* c = find(kind);
  if (c == nullptr) return nullptr;
  auto component = c->make();
  // clone, remap and call find the class again through this text.
  component->kind_ = c->kind;
  return component;
}

std::unique_ptr<Component> ComponentRegistry::clone(const Component& original) const {
  const ComponentClass* c = find(original.kind());
  if (c == nullptr) return nullptr;
  return c->clone(original);
}

void ComponentRegistry::remap(Component& copy, const ObjectMap& map) const {
  const ComponentClass* c = find(copy.kind());
  if (c == nullptr) return;
  for (const auto& [name, field] : c->fields) {
    if (field.remap) field.remap(copy, map);
  }
}

bool ComponentRegistry::call(Component& target, std::string_view method,
                             const nlohmann::json& argument) const {
  const ComponentClass* c = find(target.kind());
  if (c == nullptr) return false;
  auto it = c->methods.find(method);
  if (it == c->methods.end()) return false;
  it->second.call(target, argument);
  // True means the method ran, not that the argument suited it; accepts is not consulted here.
  return true;
}

}  // namespace ovrenta
