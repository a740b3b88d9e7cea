#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/arsession/TrackerBackend.h"
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class ArSession;
class Object;

// An image target as a database lists it: its name and size (width, height, 0) in scene units.
struct ImageTarget {
  std::string name;
  Vec3 size;
};

// The tracking engine's record of one image target of a loaded database: its state, pose and
// outline in the camera frame, the scene object that stands for it on the AR screen, and the
// handlers told about its state reports.
class ArTrackable {
 public:
  // (previous, new) state codes: 0 no pose, 1 limited, 2 detected, 3 tracked, 4 extended.
  using StateHandler = std::function<void(int previous, int current)>;

  const std::string& targetName() const { return target_.name; }
  const ImageTarget& target() const { return target_; }
  // Null until an AR screen has been up; kept across screens after that.
  Object* targetObject() const { return object_; }
  int databaseId() const { return database_; }

  // A disabled record is not followed: its object stays where it is.
  bool enabled() const { return record_.enabled; }
  void setEnabled(bool enabled);

  int state() const { return record_.state; }
  const TargetPose& pose() const { return record_.pose; }
  const std::array<FramePoint, 4>& corners() const { return record_.corners; }

  int registerStateHandler(StateHandler handler);
  void unregisterStateHandler(int handle);

 private:
  friend class ArSession;
  friend class TrackingRecordLink;
  ArTrackable(ArSession& session, std::size_t index, const BackendRecord& record);
  void report(int previous, int current);

  ArSession* session_;
  std::size_t index_;
  int database_;
  ImageTarget target_;
  BackendRecord record_;
  Object* object_ = nullptr;
  // Whether the target object was on when the last AR screen went.
  bool activeOnArScreen_ = false;
  std::vector<std::pair<int, StateHandler>> handlers_;
  int nextHandle_ = 1;
};

// Sits on a target object and ties it to its record, so the record forgets the object when
// it is destroyed (at the end of the run, or by code that destroys it).
class TrackingRecordLink : public Component {
 public:
  explicit TrackingRecordLink(ArTrackable* trackable = nullptr) : trackable_(trackable) {}
  ArTrackable* trackable() const { return trackable_; }
  void onDestroy() override;
  void dump(nlohmann::json& out) const override;

 private:
  ArTrackable* trackable_;
};

}  // namespace ovrenta
