/*
 * Turns a layout's JSON into objects of a scene in three passes. build() creates the object tree
 * and its components and notes which JSON node belongs to each component; wire() then sets the
 * fields, when any object they name already exists; loadJson() finally switches on the objects
 * meant to be active. The first error ends the load, and objects created up to then are not
 * removed here.
 */
#include "platform/engine/LayoutLoader.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/engine/Scene.h"

namespace ovrenta {

namespace {

// A component whose fields wait for wire(). The pointers lead into the scene, the registry and the
// caller's JSON, so all three must stay in place until wiring is done.
struct PendingFields {
  Component* component;
  const ComponentClass* cls;
  const nlohmann::json* node;
  std::string where;
};

struct Builder {
  Scene& scene;
  const ComponentRegistry& registry;
  std::string source;
  std::vector<PendingFields> pending;
  std::vector<std::pair<Object*, bool>> activeFlags;

  Result<Vec3> vec3(const nlohmann::json& node, const char* key, Vec3 fallback,
                    const std::string& where) {
    // A missing key takes the fallback, but a key that is present with null is an error. The test
    // must come first, since const indexing needs an existing key.
    if (!node.contains(key)) return fallback;
    const auto& v = node[key];
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() ||
        !v[2].is_number())
      return fail(where + ": \"" + key + "\" must be [x, y, z]");
    return Vec3{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
  }

  Result<void> build(const nlohmann::json& node, Object* parent, const std::string& where) {
    if (!node.is_object()) return fail(where + ": an object must be a JSON object");
    if (!node.contains("name") || !node["name"].is_string())
      return fail(where + ": an object needs a \"name\" text");
    std::string name = node["name"].get<std::string>();
    // Grows with the nesting so that errors tell the place, as in "menu.json: objects[0]
    // (Menu)/children[1] (Title)".
    std::string here = where + " (" + name + ")";
    Object& object = scene.createObject(name, parent);
    // Everything is built inactive and switched on at the end, so no component
    // wakes before its fields are wired.
    bool active = true;
    if (node.contains("active")) {
      if (!node["active"].is_boolean()) return fail(here + ": \"active\" must be true or false");
      active = node["active"].get<bool>();
    }
    object.setActive(false);
    // Noted before the children are built, which puts a parent ahead of its descendants in the
    // list.
    activeFlags.emplace_back(&object, active);

    auto position = vec3(node, "position", {}, here);
    OVRENTA_TRY(position);
    auto rotation = vec3(node, "rotation", {}, here);
    OVRENTA_TRY(rotation);
    auto scale = vec3(node, "scale", {1, 1, 1}, here);
    OVRENTA_TRY(scale);
    object.setLocalPosition(*position);
    object.setLocalRotation(Quat::euler(*rotation));
    object.setLocalScale(*scale);

    if (node.contains("rect")) {
      const ComponentClass* rect = registry.find("RectTransform");
      if (rect == nullptr) return fail(here + ": \"rect\" needs the UI kinds to be registered");
      auto component = registry.create("RectTransform");
      Component& c = object.addComponent(std::move(component), "RectTransform");
      // The "rect" node serves as the field list of a RectTransform, added ahead of the listed
      // components and wired like them.
      pending.push_back({&c, rect, &node["rect"], here + ": rect"});
    }
    if (node.contains("components")) {
      const auto& list = node["components"];
      if (!list.is_array()) return fail(here + ": \"components\" must be a list");
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& cnode = list[i];
        std::string cwhere = here + ": components[" + std::to_string(i) + "]";
        if (!cnode.is_object() || !cnode.contains("kind") || !cnode["kind"].is_string())
          return fail(cwhere + ": a component needs a \"kind\" text");
        std::string kind = cnode["kind"].get<std::string>();
        const ComponentClass* cls = registry.find(kind);
        if (cls == nullptr) return fail(cwhere + ": unknown component kind \"" + kind + "\"");
        // find has already ruled out an unknown kind, for which create would give a null
        // component.
        Component& c = object.addComponent(registry.create(kind), kind);
        pending.push_back({&c, cls, &cnode, cwhere + " " + kind});
      }
    }
    if (node.contains("children")) {
      const auto& list = node["children"];
      if (!list.is_array()) return fail(here + ": \"children\" must be a list");
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto r = build(list[i], &object, here + "/children[" + std::to_string(i) + "]");
        if (!r) return r;
      }
    }
    return {};
  }

  Result<void> wire() {
    ObjectResolver resolve = [this](std::string_view path) -> Object* {
      // All objects are still switched off at this point, so a search of active ones alone would
      // miss them.
      return scene.find(path, Inactive::Include);
    };
    for (const auto& p : pending) {
      // nlohmann::json keeps keys sorted, so a component's fields are set in alphabetical order,
      // not in the file's order.
      for (const auto& [key, value] : p.node->items()) {
        // "kind" sits beside the fields in the same JSON object but is no field.
        if (key == "kind") continue;
        auto it = p.cls->fields.find(key);
        if (it == p.cls->fields.end()) return fail(p.where + ": unknown field \"" + key + "\"");
        if (!it->second.set) return fail(p.where + ": field \"" + key + "\" cannot be set");
        auto r = it->second.set(*p.component, value, resolve);
        if (!r) return fail(p.where + ": " + r.error().message);
      }
    }
    return {};
  }
};

}  // namespace

Result<void> LayoutLoader::loadJson(const nlohmann::json& layout, const std::string& source,
                                    Scene& scene) {
  if (!layout.is_object() || !layout.contains("objects") || !layout["objects"].is_array())
    return fail(source + ": a layout needs an \"objects\" list");
  Builder b{scene, scene.runtime().registry(), source, {}, {}};
  const auto& objects = layout["objects"];
  for (std::size_t i = 0; i < objects.size(); ++i) {
    auto r = b.build(objects[i], nullptr, source + ": objects[" + std::to_string(i) + "]");
    if (!r) return r;
  }
  // Waits for the last root: a field under objects[0] may name something under objects[3].
  auto r = b.wire();
  if (!r) return r;
  // Parents first, so awake sees whole active subtrees.
  for (auto& [object, active] : b.activeFlags) {
    if (active) object->setActive(true);
  }
  return {};
}

Result<void> LayoutLoader::loadFile(const std::filesystem::path& file, Scene& scene) {
  // Opening at the end makes tellg give the file's size, and binary mode keeps that equal to the
  // bytes read.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return fail(file.string() + ": cannot be read");
  // Read at its size in one go: a stream copy grows its buffer step by step and is copied again.
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  // A read that falls short of the size fails, so a truncated text is not parsed.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    return fail(file.string() + ": cannot be read");
  // With exceptions off, bad input, an empty file included, yields a discarded value instead of a
  // throw.
  auto layout = nlohmann::json::parse(text, nullptr, false);
  if (layout.is_discarded()) {
    // Parse again with the exception handler only to learn where it broke:
    // a syntax error, or a number too large for a double (out of range).
    try {
      nlohmann::json probe = nlohmann::json::parse(text);
      (void)probe;
    } catch (const nlohmann::json::exception& e) {
      return fail(file.filename().string() + ": " + e.what());
    }
    return fail(file.filename().string() + ": not valid JSON");
  }
  return loadJson(layout, file.filename().string(), scene);
}

}  // namespace ovrenta
