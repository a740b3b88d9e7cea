#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Task.h"

namespace ovrenta {

class Runtime;

// The objects of the current screen with their tasks, delayed calls and the
// frame phases that drive them.
class Scene {
 public:
  explicit Scene(Runtime& runtime);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Runtime& runtime() const { return *runtime_; }

  Object& createObject(std::string name, Object* parent = nullptr);
  const std::vector<std::unique_ptr<Object>>& roots() const { return roots_; }
  // First object with this exact name, or the object at a path of names from
  // the screen root ("Canvas/Promo/Close").
  Object* find(std::string_view nameOrPath, Inactive inactive = Inactive::Skip) const;
  void forEachObject(const std::function<void(Object&)>& visit,
                     Inactive inactive = Inactive::Include) const;
  template <typename T>
  std::vector<T*> findComponents(Inactive inactive = Inactive::Skip) const {
    std::vector<T*> found;
    forEachObject(
        [&](Object& o) {
          for (const auto& c : o.components())
            if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        },
        inactive);
    return found;
  }

  // A deep copy of `original` (components with their fields, children),
  // placed under `parent`. References between objects of the copied subtree
  // point at the copies.
  Object& instantiate(const Object& original, Object* parent,
                      KeepPlacement keep = KeepPlacement::Local);

  // Frame phases, in the order the runtime calls them.
  void startPending();
  void updateAll();
  void resumeTasks();
  void resumeEndOfFrameTasks();
  void destroyPending();
  // Destroys every object now (shutdown): the screen's first, then the kept ones.
  void clear();
  // Destroys the objects of the screen now, keeping the roots marked with keepOnLoad (screen
  // change).
  void clearScreen();

  // Keeps `root` and everything below it when the next screens load: objects that a service
  // owns for the life of the run, such as the tracking engine's target objects. A kept root
  // that is parented under another object stops being kept; it goes with its new parent.
  void keepOnLoad(Object& root);
  bool keptOnLoad(const Object& object) const;

  void broadcastPause(bool paused);
  void broadcastQuit();

  std::size_t runningTasks() const;
  bool hasPendingCalls() const;

  // Used by Object.
  void startTask(Object& owner, Task task);
  void invoke(Object& owner, double delaySeconds, std::function<void()> call);
  void stopTasks(const Object& owner);
  void scheduleDestroy(Object& object);
  void objectDestroyed(Object& object);
  void attachRoot(std::unique_ptr<Object> object);
  std::unique_ptr<Object> detachRoot(Object& object);

 private:
  struct Running {
    Object* owner;
    std::unique_ptr<TaskSlot> slot;
    bool dead = false;
  };
  struct Delayed {
    Object* owner;
    double due;
    std::function<void()> call;
  };
  void resumeWhere(const std::function<bool(TaskSlot&)>& ready);
  void callComponents(const std::function<void(Component&)>& call);

  Runtime* runtime_;
  std::vector<std::unique_ptr<Object>> roots_;
  std::list<Running> tasks_;
  std::vector<Delayed> delayed_;
  std::vector<Object*> toDestroy_;
  std::vector<const Object*> kept_;
  bool clearing_ = false;
  int resuming_ = 0;
};

}  // namespace ovrenta
