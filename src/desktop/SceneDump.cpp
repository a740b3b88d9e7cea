/*
 * Gathers the state of the running app into one JSON value, which the script command "dump" prints
 * or writes to a file. dumpScene takes the screen, clock, settings, toasts and the rest from the
 * runtime, and dumpObject walks the object tree from each root, letting every component add its
 * own fields.
 */
#include "desktop/SceneDump.h"

#include "platform/arsession/ArSession.h"
#include "platform/engine/Runtime.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {
nlohmann::json vec(Vec3 v) {
  return nlohmann::json::array({v.x, v.y, v.z});
}

// Calls itself for the children, so the JSON nests as the scene does, hidden objects included.
// "active" is the object's own switch; "visible" also depends on its parents.
nlohmann::json dumpObject(const Object& o) {
  nlohmann::json out;
  out["name"] = o.name();
  out["path"] = o.path();
  out["active"] = o.activeSelf();
  out["visible"] = o.activeInHierarchy();
  out["position"] = vec(o.localPosition());
  Quat q = o.localRotation();
  out["rotation"] = nlohmann::json::array({q.x, q.y, q.z, q.w});
  out["scale"] = vec(o.localScale());
  out["worldPosition"] = vec(o.position());
  auto components = nlohmann::json::array();
  for (const auto& c : o.components()) {
    nlohmann::json entry;
    entry["kind"] = c->kind();
    entry["enabled"] = c->enabled();
    // The component adds to the entry that already holds kind and enabled, so writing either of
    // those names would replace it.
    c->dump(entry);
    components.push_back(std::move(entry));
  }
  out["components"] = std::move(components);
  auto children = nlohmann::json::array();
  for (const auto& child : o.children()) children.push_back(dumpObject(*child));
  out["children"] = std::move(children);
  return out;
}
}  // namespace

nlohmann::json dumpScene(Runtime& runtime) {
  nlohmann::json out;
  out["screen"] = runtime.screenName();
  out["time"] = runtime.clock().now();
  out["frame"] = runtime.clock().frameCount();
  auto objects = nlohmann::json::array();
  for (const auto& root : runtime.scene().roots()) objects.push_back(dumpObject(*root));
  out["objects"] = std::move(objects);

  // A plain json value starts as null; object() makes an empty store come out as {} instead.
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [key, value] : runtime.settings().all()) settings[key] = value;
  out["settings"] = std::move(settings);

  nlohmann::json overlay;
  // The loader is looked up even while hidden, so its text is still dumped when "shown" is false.
  // The text and progress keys are left out when their widgets are not found.
  Object* loader = runtime.scene().find("Loader", Inactive::Include);
  overlay["shown"] = loader != nullptr && loader->activeInHierarchy();
  if (loader != nullptr) {
    if (auto* text = loader->getComponentInChildren<Text>(Inactive::Include))
      overlay["text"] = text->text;
    if (Object* progress = loader->findDescendant("LoaderProgress"))
      if (auto* text = progress->getComponent<Text>()) overlay["progress"] = text->text;
  }
  out["overlay"] = std::move(overlay);

  auto toasts = nlohmann::json::array();
  for (const auto& t : runtime.toasts())
    toasts.push_back({{"text", t.text}, {"shownAt", t.shownAt}, {"duration", t.duration}});
  out["toasts"] = std::move(toasts);
  out["browser"] = runtime.handlers().openedUrls();
  auto shares = nlohmann::json::array();
  for (const auto& s : runtime.handlers().shares()) {
    shares.push_back({{"file", s.file.string()},
                      {"mime", s.mime},
                      {"text", s.text},
                      {"subject", s.subject},
                      {"title", s.title}});
  }
  out["shares"] = std::move(shares);
  ArSession* ar = runtime.service<ArSession>();
  // Without a session the key is still there, holding an empty list.
  out["tracking"] = ar != nullptr ? ar->dump() : nlohmann::json::array();
  return out;
}

}  // namespace ovrenta
