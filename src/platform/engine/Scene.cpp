/*
 * Owns the root objects and drives their components, tasks and delayed calls through the phases of
 * a frame. Each component pass works on a list gathered beforehand, and each task pass on the
 * tasks present when it began, so code that runs may add more without disturbing the loop.
 * Destruction is queued and done by destroyPending at the end of the frame; the raw pointers held
 * here rely on that and on each dying object reporting to objectDestroyed. Kept roots survive
 * clearScreen but not clear.
 */
#include "platform/engine/Scene.h"

#include <algorithm>
#include <map>

#include "platform/engine/Runtime.h"
#include "platform/system/Assert.h"

namespace ovrenta {

namespace {
// The pointer must be the Clock that startTask puts into the slot, as the cast cannot check it.
double clockNow(const void* clock) {
  return static_cast<const Clock*>(clock)->now();
}
}  // namespace

Scene::Scene(Runtime& runtime) : runtime_(&runtime) {}

Scene::~Scene() {
  clear();
}

// Links the object directly, without setParent: its local transform is still neutral, so it sits
// exactly at its parent, and it has no components to wake.
Object& Scene::createObject(std::string name, Object* parent) {
  auto object = std::make_unique<Object>(*this, std::move(name));
  Object& ref = *object;
  if (parent != nullptr) {
    ref.parent_ = parent;
    parent->children_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
  return ref;
}

void Scene::attachRoot(std::unique_ptr<Object> object) {
  roots_.push_back(std::move(object));
}

// Hands ownership to the caller; dropping the result destroys the object. The kept mark goes as
// well, since it applies only to roots.
std::unique_ptr<Object> Scene::detachRoot(Object& object) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& p) { return p.get() == &object; });
  OVRENTA_ASSERT(it != roots_.end(), "Scene::detachRoot: not a root of this scene");
  auto owned = std::move(*it);
  roots_.erase(it);
  std::erase(kept_, &object);
  return owned;
}

void Scene::keepOnLoad(Object& root) {
  OVRENTA_ASSERT(root.parent() == nullptr, "Scene::keepOnLoad: only a root of the scene is kept");
  // A second call for the same root adds no second entry.
  if (!keptOnLoad(root)) kept_.push_back(&root);
}

bool Scene::keptOnLoad(const Object& object) const {
  return std::find(kept_.begin(), kept_.end(), &object) != kept_.end();
}

Object* Scene::find(std::string_view nameOrPath, Inactive inactive) const {
  if (nameOrPath.find('/') != std::string_view::npos) {
    // A path starts with a root's name: "Canvas/Promo" splits into Canvas and Promo. Roots that
    // share the name are tried in turn until one has the rest of the path. A name without a slash
    // is searched for in all the trees instead.
    std::size_t slash = nameOrPath.find('/');
    std::string_view first = nameOrPath.substr(0, slash);
    for (const auto& root : roots_) {
      if (root->name() != first || (inactive == Inactive::Skip && !root->activeSelf())) continue;
      if (Object* found = root->findChild(nameOrPath.substr(slash + 1), inactive)) {
        if (inactive == Inactive::Include || found->activeInHierarchy()) return found;
      }
    }
    return nullptr;
  }
  for (const auto& root : roots_) {
    if (Object* found = root->findDescendant(nameOrPath, inactive)) return found;
  }
  return nullptr;
}

void Scene::forEachObject(const std::function<void(Object&)>& visit, Inactive inactive) const {
  // Goes by index and reads the size anew, so roots added by a visit are visited too.
  for (std::size_t i = 0; i < roots_.size(); ++i) roots_[i]->forEachInSubtree(visit, inactive);
}

namespace {
// Pairs objects by child position, which works because copyTree makes the children in the
// original's order.
void mapSubtree(const Object& from, Object& to, std::map<const Object*, Object*>& map) {
  map[&from] = &to;
  for (std::size_t i = 0; i < from.children().size() && i < to.children().size(); ++i) {
    mapSubtree(*from.children()[i], *to.children()[i], map);
  }
}
}  // namespace

// Copies the tree, matches originals to copies, redirects references, then restores activity and
// wakes the result. World placement restores the root's position and rotation only; its local
// scale is taken over unchanged. Without a parent the original's local values become the world
// values.
Object& Scene::instantiate(const Object& original, Object* parent, KeepPlacement keep) {
  const ComponentRegistry& registry = runtime_->registry();
  // Build the copy inactive so nothing wakes before references are remapped.
  std::function<Object&(const Object&, Object*)> copyTree = [&](const Object& from,
                                                                Object* under) -> Object& {
    Object& to = createObject(from.name(), under);
    to.active_ = false;
    to.localPosition_ = from.localPosition_;
    to.localRotation_ = from.localRotation_;
    to.localScale_ = from.localScale_;
    for (const auto& c : from.components()) {
      auto copy = registry.clone(*c);
      // A component for which the registry returns no copy is left out of the new object.
      if (!copy) continue;
      copy->object_ = &to;
      copy->kind_ = c->kind_;
      copy->enabled_ = c->enabled_;
      // The copy has its own life cycle: with the original's flags it would miss awake() and
      // start().
      copy->awoken_ = false;
      copy->started_ = false;
      to.components_.push_back(std::move(copy));
    }
    for (const auto& child : from.children()) copyTree(*child, &to);
    return to;
  };
  Object& root = copyTree(original, parent);
  if (keep == KeepPlacement::World && parent != nullptr) {
    root.setPosition(original.position());
    root.setRotation(original.rotation());
  }
  std::map<const Object*, Object*> map;
  mapSubtree(original, root, map);
  // References into the copied tree go to the matching copy; those to objects outside it keep
  // their target.
  ObjectMap lookup = [&](Object* o) -> Object* {
    auto it = map.find(o);
    return it != map.end() ? it->second : o;
  };
  for (auto& [from, to] : map) {
    for (auto& c : to->components_) registry.remap(*c, lookup);
    // Written straight to the field, because setActive could wake components while others still
    // point into the original.
    to->active_ = from->active_;
  }
  // Wakes the active part of the copy, or nothing yet if the parent is inactive.
  root.activationChanged();
  return root;
}

// Gathers the pointers first, so components added by a call wait for the next pass. The pointers
// hold because destroy() only queues; a call made from here must not take objects down at once, as
// loadScreenNow does.
void Scene::callComponents(const std::function<void(Component&)>& call) {
  std::vector<Component*> list;
  forEachObject(
      [&](Object& o) {
        for (auto& c : o.components_) list.push_back(c.get());
      },
      Inactive::Skip);
  for (Component* c : list) {
    // Tested again at the moment of the call, since an earlier call in this pass may have
    // disabled, deactivated or destroyed it.
    if (c->isActiveAndEnabled() && !c->object().destroying()) call(*c);
  }
}

void Scene::startPending() {
  callComponents([](Component& c) {
    if (!c.awoken_) {
      c.awoken_ = true;
      c.awake();
    }
    // A component that is disabled or inactive now keeps started_ false and starts in the first
    // start phase that finds it ready.
    if (!c.started_) {
      c.started_ = true;
      c.start();
    }
  });
}

void Scene::updateAll() {
  callComponents([](Component& c) {
    // Components made after this frame's start phase get their first update in the next frame,
    // after start().
    if (c.started_) c.update();
  });
}

void Scene::startTask(Object& owner, Task task) {
  if (!task.valid() || owner.destroying()) return;
  auto slot = std::make_unique<TaskSlot>();
  slot->root = std::move(task);
  // The promise keeps the slot's address, which stays put because the slot is on the heap even as
  // the list entry is moved.
  slot->root.handle().promise().slot = slot.get();
  slot->resumePoint = slot->root.handle();
  slot->now = &clockNow;
  slot->clock = &runtime_->clock();
  TaskSlot* raw = slot.get();
  // Listed before it first runs, so that stopTasks finds it if the task stops its own owner's
  // tasks.
  tasks_.push_back(Running{&owner, std::move(slot)});
  // A task runs at once up to its first wait, as a call would.
  raw->wait = WaitKind::Nothing;
  // Counts nesting. A task resumed by resumeWhere that starts another raises it from 1 to 2; back
  // at 1 nothing is removed, so the iterators held by the outer loop stay valid.
  ++resuming_;
  raw->resumePoint.resume();
  --resuming_;
  if (resuming_ == 0)
    tasks_.remove_if([](const Running& r) { return r.dead || r.slot->root.done(); });
}

void Scene::invoke(Object& owner, double delaySeconds, std::function<void()> call) {
  // A delay of 0 asked for during update is due in the same frame, as resumeTasks runs after
  // updateAll.
  delayed_.push_back(Delayed{&owner, runtime_->clock().now() + delaySeconds, std::move(call)});
}

void Scene::stopTasks(const Object& owner) {
  if (resuming_ > 0) {
    // A task may stop itself or its neighbours; frames are destroyed after the phase.
    for (auto& r : tasks_)
      if (r.owner == &owner) r.dead = true;
  } else {
    // With no task running, the frames can be destroyed right away.
    tasks_.remove_if([&](const Running& r) { return r.owner == &owner; });
  }
  std::erase_if(delayed_, [&](const Delayed& d) { return d.owner == &owner; });
}

void Scene::resumeWhere(const std::function<bool(TaskSlot&)>& ready) {
  // Only tasks that existed when the phase began; ones started meanwhile
  // already ran up to their first wait.
  std::vector<std::list<Running>::iterator> current;
  // List iterators survive insertions, so tasks started during the loop do no harm to the ones
  // gathered here.
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) current.push_back(it);
  ++resuming_;
  for (auto it : current) {
    TaskSlot& slot = *it->slot;
    if (it->dead || it->owner->destroying() || !ready(slot)) continue;
    // Cleared before resuming, so that the wait the task asks for next is not overwritten.
    slot.wait = WaitKind::Nothing;
    slot.condition = nullptr;
    slot.resumePoint.resume();
  }
  --resuming_;
  tasks_.remove_if([](const Running& r) { return r.dead || r.slot->root.done(); });
}

void Scene::resumeTasks() {
  double now = runtime_->clock().now();
  resumeWhere([now](TaskSlot& s) {
    switch (s.wait) {
      case WaitKind::NextFrame:
        return true;
      case WaitKind::Seconds:
        // The margin absorbs rounding: 0.1 + 0.2 comes out slightly above 0.3, and a strict test
        // at 0.3 would cost a further frame.
        return now >= s.until - 1e-9;
      case WaitKind::Condition:
        // A wait without a condition counts as met.
        return !s.condition || s.condition();
      default:
        return false;
    }
  });
  // Delayed calls whose time has come, in the order they were made.
  std::vector<Delayed> due;
  // Due calls are moved out before any of them runs, as a call may use invoke and change delayed_.
  // Being in order of making, a call due at 2.0 that was made first runs before a later one due at
  // 1.5 when both come up in one frame.
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (now >= it->due - 1e-9 && !it->owner->destroying()) {
      due.push_back(std::move(*it));
      it = delayed_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& d : due) d.call();
}

void Scene::resumeEndOfFrameTasks() {
  resumeWhere([](TaskSlot& s) { return s.wait == WaitKind::EndOfFrame; });
}

void Scene::scheduleDestroy(Object& object) {
  toDestroy_.push_back(&object);
}

void Scene::destroyPending() {
  // The newest request goes first, and the loop reads the queue anew, so objects queued by an
  // onDestroy go in the same pass.
  while (!toDestroy_.empty()) {
    Object* o = toDestroy_.back();
    toDestroy_.pop_back();
    // Skip objects already gone with a destroyed ancestor.
    bool alive = false;
    // Looks for the address in the tree without touching the object, which may no longer exist.
    forEachObject(
        [&](Object& x) {
          if (&x == o) alive = true;
        },
        Inactive::Include);
    if (!alive) continue;
    if (o->parent() != nullptr) {
      auto& list = o->parent()->children_;
      auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == o; });
      // Taken out of its parent's list before it is destroyed, so components told of it no longer
      // find it among the children.
      auto owned = std::move(*it);
      list.erase(it);
      owned.reset();
    } else {
      detachRoot(*o).reset();
    }
  }
}

void Scene::objectDestroyed(Object& object) {
  stopTasks(object);
  std::erase(toDestroy_, &object);
  std::erase(kept_, &object);
}

void Scene::clear() {
  // The screen's objects go first, as on a screen change, so they can still reach what is kept.
  clearScreen();
  clearing_ = true;
  // Reads roots_ anew each round, so a root made by an onDestroy is destroyed too.
  while (!roots_.empty()) {
    auto last = std::move(roots_.back());
    roots_.pop_back();
    last.reset();
  }
  tasks_.clear();
  delayed_.clear();
  toDestroy_.clear();
  kept_.clear();
  clearing_ = false;
}

void Scene::clearScreen() {
  // The kept roots are the scene while the screen's objects go, so a component that is told
  // of its destruction sees only what stays (and may put things back under a kept object).
  std::vector<std::unique_ptr<Object>> screen;
  std::vector<std::unique_ptr<Object>> kept;
  // Both lists keep the roots' order; the screen's roots are then destroyed from the last to the
  // first.
  for (auto& root : roots_) (keptOnLoad(*root) ? kept : screen).push_back(std::move(root));
  roots_ = std::move(kept);
  clearing_ = true;
  while (!screen.empty()) {
    auto last = std::move(screen.back());
    screen.pop_back();
    last.reset();
  }
  clearing_ = false;
}

// Reaches only enabled components on active objects, whether or not they have started.
void Scene::broadcastPause(bool paused) {
  callComponents([paused](Component& c) { c.onApplicationPause(paused); });
}

void Scene::broadcastQuit() {
  callComponents([](Component& c) { c.onApplicationQuit(); });
}

std::size_t Scene::runningTasks() const {
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const Running& r) {
    // Stopped and finished tasks may stay listed until the running phase ends, so they are left
    // out of the count.
    return !r.dead && !r.slot->root.done();
  }));
}

bool Scene::hasPendingCalls() const {
  return !delayed_.empty();
}

}  // namespace ovrenta
