#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/engine/Task.h"

namespace ovrenta {

class Scene;

enum class Inactive { Skip, Include };
enum class KeepPlacement { World, Local };

// A scene object: a name, an active flag, a place in the tree, a transform and
// components. Objects are owned by their parent (or by the scene for roots).
class Object {
 public:
  Object(Scene& scene, std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  Scene& scene() const { return *scene_; }
  Runtime& runtime() const;

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void setActive(bool active);

  // Tree.
  Object* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Object>>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  Object* child(std::size_t index) const;
  Object& addChild(std::string name);
  // Moves this object under `parent` (nullptr: a root of the scene). With
  // KeepPlacement::World the world position, rotation and scale stay as they were.
  void setParent(Object* parent, KeepPlacement keep = KeepPlacement::World);
  bool isDescendantOf(const Object& ancestor) const;
  // Path of names from the screen root: "Canvas/Promo/Close".
  std::string path() const;
  // Child by exact name, or a path of names below this object.
  Object* findChild(std::string_view nameOrPath, Inactive inactive = Inactive::Include) const;
  // Depth-first search of this object's subtree (itself included) for an exact name.
  Object* findDescendant(std::string_view name, Inactive inactive = Inactive::Include);

  // Transform: local values, world values derived from the parents.
  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void setLocalPosition(Vec3 p) { localPosition_ = p; }
  void setLocalRotation(Quat q) { localRotation_ = q; }
  void setLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void setPosition(Vec3 world);
  void setRotation(Quat world);
  Vec3 transformPoint(Vec3 local) const;
  Vec3 inverseTransformPoint(Vec3 world) const;
  Vec3 forward() const { return rotation().rotate({0, 0, 1}); }
  Vec3 up() const { return rotation().rotate({0, 1, 0}); }
  Vec3 right() const { return rotation().rotate({1, 0, 0}); }

  // Components.
  template <typename T, typename... Args>
  T& addComponent(Args&&... args);
  Component& addComponent(std::unique_ptr<Component> component, std::string kind);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  template <typename T>
  T* getComponent() const;
  template <typename T>
  T* getComponentInChildren(Inactive inactive = Inactive::Skip) const;
  template <typename T>
  std::vector<T*> getComponentsInChildren(Inactive inactive = Inactive::Skip) const;
  template <typename T>
  T* getComponentInParent() const;

  // Stepped tasks and delayed calls owned by this object; they end with it.
  void startTask(Task task);
  void invoke(double delaySeconds, std::function<void()> call);

  // Destroyed at the end of the frame.
  void destroy();
  bool destroying() const { return destroying_; }

 private:
  friend class Scene;
  void forEachInSubtree(const std::function<void(Object&)>& visit, Inactive inactive);
  void forEachInSubtreeConst(const std::function<void(const Object&)>& visit,
                             Inactive inactive) const;
  void activationChanged();

  Scene* scene_;
  std::string name_;
  bool active_ = true;
  bool destroying_ = false;
  Object* parent_ = nullptr;
  std::vector<std::unique_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_{1, 1, 1};
};

template <typename T, typename... Args>
T& Object::addComponent(Args&&... args) {
  auto component = std::make_unique<T>(std::forward<Args>(args)...);
  T& ref = *component;
  addComponent(std::move(component), std::string());
  return ref;
}

template <typename T>
T* Object::getComponent() const {
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> Object::getComponentsInChildren(Inactive inactive) const {
  std::vector<T*> found;
  forEachInSubtreeConst(
      [&](const Object& o) {
        for (const auto& c : o.components_) {
          if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        }
      },
      inactive);
  return found;
}

template <typename T>
T* Object::getComponentInChildren(Inactive inactive) const {
  auto all = getComponentsInChildren<T>(inactive);
  return all.empty() ? nullptr : all.front();
}

template <typename T>
T* Object::getComponentInParent() const {
  for (const Object* o = this; o != nullptr; o = o->parent_) {
    if (auto* t = o->getComponent<T>()) return t;
  }
  return nullptr;
}

}  // namespace ovrenta
