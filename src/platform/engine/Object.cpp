/*
 * Runs the scene tree: who owns whom, which objects are active, when components wake, and where
 * things are. Only local transforms and each object's own flag are stored; world values and
 * activity in the hierarchy are worked out by walking up the parents on each call. Activating or
 * moving an object, or adding a component, wakes components that have not woken yet, while
 * starting them is left to the scene. Tasks, delayed calls and destruction are handed to the
 * scene, which refers to objects by address until their destructor reports back.
 */
#include "platform/engine/Object.h"

#include <algorithm>

#include "platform/engine/Runtime.h"
#include "platform/engine/Scene.h"
#include "platform/system/Assert.h"

namespace ovrenta {

// Needs object_, which Object::addComponent sets after the component is constructed, so a
// component's constructor cannot use this.
Runtime& Component::runtime() const {
  return object_->runtime();
}

void Component::setEnabled(bool enabled) {
  // Only the flag changes here; the scene's passes read it through isActiveAndEnabled before they
  // call the component.
  enabled_ = enabled;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && object_ != nullptr && object_->activeInHierarchy();
}

Object::Object(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

Object::~Object() {
  // Children first, so a parent's components outlive what hangs below them.
  children_.clear();
  // Every component hears onDestroy before any of them is freed, since components_ itself goes
  // only after this body.
  for (auto& c : components_) c->onDestroy();
  // The scene holds raw pointers to this object for its tasks, delayed calls, kept roots and
  // queued destruction, and must drop them before the memory goes.
  scene_->objectDestroyed(*this);
}

Runtime& Object::runtime() const {
  return scene_->runtime();
}

bool Object::activeInHierarchy() const {
  for (const Object* o = this; o != nullptr; o = o->parent_) {
    if (!o->active_) return false;
  }
  return true;
}

// Switching on under an inactive parent wakes nothing yet; the walk from that parent reaches this
// object when the parent is activated. Switching off calls no component.
void Object::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  activationChanged();
}

void Object::activationChanged() {
  // Components of newly active objects wake now and start in the next start phase.
  if (!activeInHierarchy()) return;
  forEachInSubtree(
      [](Object& o) {
        for (auto& c : o.components_) {
          if (!c->awoken_) {
            // Set before the call, so an awake() that switches this object off and on does not
            // wake the same component again.
            c->awoken_ = true;
            c->awake();
          }
        }
      },
      Inactive::Skip);
}

Object* Object::child(std::size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

Object& Object::addChild(std::string name) {
  return scene_->createObject(std::move(name), this);
}

// Starts at the parent, so an object is not its own descendant; setParent tests for that case
// separately.
bool Object::isDescendantOf(const Object& ancestor) const {
  for (const Object* o = parent_; o != nullptr; o = o->parent_) {
    if (o == &ancestor) return true;
  }
  return false;
}

void Object::setParent(Object* parent, KeepPlacement keep) {
  OVRENTA_ASSERT(parent == nullptr || (parent != this && !parent->isDescendantOf(*this)),
                 "Object::setParent: an object cannot become its own descendant");
  if (parent == parent_) return;
  // The world values depend on the parent chain, so they are read before parent_ changes.
  Vec3 worldPos = position();
  Quat worldRot = rotation();
  Vec3 worldScale = lossyScale();

  // Holds ownership between the two lists; erasing the entry without moving it out first would
  // destroy this object.
  std::unique_ptr<Object> self;
  if (parent_ != nullptr) {
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
    self = std::move(*it);
    list.erase(it);
  } else {
    // This also drops the keep-on-load mark, so a kept root placed under another object afterwards
    // lives as long as that parent.
    self = scene_->detachRoot(*this);
  }
  parent_ = parent;
  if (parent != nullptr) {
    parent->children_.push_back(std::move(self));
  } else {
    scene_->attachRoot(std::move(self));
  }
  if (keep == KeepPlacement::World) {
    setPosition(worldPos);
    setRotation(worldRot);
    Vec3 ps = parent != nullptr ? parent->lossyScale() : Vec3{1, 1, 1};
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    // World scale 2 under a parent of scale 4 gives local 0.5. On an axis where the parent's scale
    // is 0 no local value could restore it, so the world value is taken over as it is.
    localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
  }
  // The new parent may be active where the old one was not, so components that have not woken may
  // be due now.
  activationChanged();
}

std::string Object::path() const {
  if (parent_ == nullptr) return name_;
  return parent_->path() + "/" + name_;
}

// Takes one name per round: "Promo/Close" first picks the child Promo, then Close below it. The
// first matching sibling is final, so a second Promo that does hold a Close is not tried. Skip
// tests the objects stepped into, not this one.
Object* Object::findChild(std::string_view nameOrPath, Inactive inactive) const {
  const Object* at = this;
  std::size_t start = 0;
  while (at != nullptr && start <= nameOrPath.size()) {
    std::size_t slash = nameOrPath.find('/', start);
    std::string_view part = nameOrPath.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const Object* next = nullptr;
    for (const auto& c : at->children_) {
      if (c->name_ == part && (inactive == Inactive::Include || c->active_)) {
        next = c.get();
        break;
      }
    }
    at = next;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return const_cast<Object*>(at);
}

// Tests this object before its children and finishes one child's subtree before the next. With
// Skip an inactive object hides everything below it.
Object* Object::findDescendant(std::string_view name, Inactive inactive) {
  if (inactive == Inactive::Skip && !active_) return nullptr;
  if (name_ == name) return this;
  for (auto& c : children_) {
    if (Object* found = c->findDescendant(name, inactive)) return found;
  }
  return nullptr;
}

Vec3 Object::transformPoint(Vec3 local) const {
  // Scale, then rotation, then translation. With scale 2, no rotation and position (5, 0, 0),
  // local (1, 0, 0) becomes (7, 0, 0) in the parent's space.
  Vec3 p = localPosition_ + localRotation_.rotate(localScale_.scaled(local));
  return parent_ != nullptr ? parent_->transformPoint(p) : p;
}

Vec3 Object::inverseTransformPoint(Vec3 world) const {
  // Undoes transformPoint in reverse, the outermost parent first: 7 - 5 = 2, and 2 / 2 = 1. An
  // axis scaled to 0 has lost its value and comes back as 0.
  Vec3 local = parent_ != nullptr ? parent_->inverseTransformPoint(world) : world;
  Vec3 p = localRotation_.inverse().rotate(local - localPosition_);
  auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
  return {div(p.x, localScale_.x), div(p.y, localScale_.y), div(p.z, localScale_.z)};
}

Vec3 Object::position() const {
  return parent_ != nullptr ? parent_->transformPoint(localPosition_) : localPosition_;
}

Quat Object::rotation() const {
  return parent_ != nullptr ? parent_->rotation() * localRotation_ : localRotation_;
}

Vec3 Object::lossyScale() const {
  // A product per axis, which cannot express the skew of a rotated child under an unevenly scaled
  // parent.
  return parent_ != nullptr ? parent_->lossyScale().scaled(localScale_) : localScale_;
}

void Object::setPosition(Vec3 world) {
  localPosition_ = parent_ != nullptr ? parent_->inverseTransformPoint(world) : world;
}

void Object::setRotation(Quat world) {
  // The parent's inverse goes on the left, because rotation() multiplies the parent's rotation
  // back in from the left.
  localRotation_ = parent_ != nullptr ? parent_->rotation().inverse() * world : world;
}

Component& Object::addComponent(std::unique_ptr<Component> component, std::string kind) {
  // Set before awake(), which may already ask for the object or the runtime.
  component->object_ = this;
  if (!kind.empty()) component->kind_ = std::move(kind);
  components_.push_back(std::move(component));
  // Refers to the component on the heap, so it stays valid if awake() adds more components and the
  // vector grows.
  Component& c = *components_.back();
  if (activeInHierarchy() && !c.awoken_) {
    c.awoken_ = true;
    c.awake();
  }
  return c;
}

void Object::startTask(Task task) {
  scene_->startTask(*this, std::move(task));
}

void Object::invoke(double delaySeconds, std::function<void()> call) {
  scene_->invoke(*this, delaySeconds, std::move(call));
}

void Object::destroy() {
  if (destroying_) return;
  // The flag stops a second call from queueing the object twice, and the scene's passes skip its
  // components and tasks for the rest of the frame. Children are not flagged; they go when this
  // object is destroyed.
  destroying_ = true;
  scene_->scheduleDestroy(*this);
}

void Object::forEachInSubtree(const std::function<void(Object&)>& visit, Inactive inactive) {
  if (inactive == Inactive::Skip && !active_) return;
  visit(*this);
  // Index loop: a visit may add children.
  for (std::size_t i = 0; i < children_.size(); ++i)
    children_[i]->forEachInSubtree(visit, inactive);
}

void Object::forEachInSubtreeConst(const std::function<void(const Object&)>& visit,
                                   Inactive inactive) const {
  if (inactive == Inactive::Skip && !active_) return;
  visit(*this);
  for (const auto& c : children_) c->forEachInSubtreeConst(visit, inactive);
}

}  // namespace ovrenta
