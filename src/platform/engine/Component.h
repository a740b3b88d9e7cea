#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace ovrenta {

class Object;
class Runtime;

// Behaviour attached to an object. The hooks run on the main thread in the
// frame order the scene keeps; none of them may throw.
class Component {
 public:
  virtual ~Component() = default;

  // Runs once, when the object is first active in the scene (before start).
  virtual void awake() {}
  // Runs once, before the first update after the component became active.
  virtual void start() {}
  virtual void update() {}
  virtual void onDestroy() {}
  // The object's UI rectangle changed size or place.
  virtual void onRectChanged() {}
  virtual void onApplicationPause(bool /*paused*/) {}
  virtual void onApplicationQuit() {}
  // Observable state for scene dumps; the kind and object are written by the caller.
  virtual void dump(nlohmann::json& /*out*/) const {}

  Object& object() const { return *object_; }
  Runtime& runtime() const;
  const std::string& kind() const { return kind_; }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Active in the scene: enabled and its object active in the hierarchy.
  bool isActiveAndEnabled() const;

 private:
  friend class Object;
  friend class Scene;
  friend class ComponentRegistry;
  Object* object_ = nullptr;
  std::string kind_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
};

}  // namespace ovrenta
