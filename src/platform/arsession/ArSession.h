#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "platform/arsession/ArDataSet.h"
#include "platform/arsession/ArImageTracker.h"
#include "platform/arsession/ArTrackable.h"
#include "platform/arsession/TrackerBackend.h"

namespace ovrenta {

class Log;
class Runtime;

enum class FocusMode { Normal, TriggerAuto, ContinuousAuto, Infinity, Macro };

// The AR tracking engine: it outlives screens, so databases loaded on one visit of the AR
// screen are still loaded on the next. Each frame it takes a camera picture through its
// backend, and on a screen with an object named "ARCamera" it moves the AR camera so that the
// world is centred on the first target found; the other found targets are placed around it.
// While a record is switched off (its content lifted off its target) the camera is left where
// it is, and the found targets are placed in front of it.
//
// Every record has one target object (made inactive, named "ImageTarget"), made the first
// time an AR screen is up and kept across screens with what hangs below it, so content is
// attached once per run. When a screen without an AR camera loads, the tracker stops (every
// found target is reported lost) and the target objects are switched off; the next AR screen
// switches back on those that were on, if their database is still active. While an AR screen is up
// the runtime's camera backdrop is the backend's camera picture, and the AR camera's field of view
// follows the real camera's.
class ArSession {
 public:
  ArSession(std::unique_ptr<TrackerBackend> backend, Log& log);
  ~ArSession();
  ArSession(const ArSession&) = delete;
  ArSession& operator=(const ArSession&) = delete;

  // Hooks the session into the runtime's frames and makes it the runtime's tracking engine.
  void attach(Runtime& runtime);

  // Engine started: a handler registered during a frame is called at the start of the next.
  int registerStartedHandler(std::function<void()> handler);
  int registerPauseHandler(std::function<void(bool paused)> handler);
  void unregisterHandler(int handle);
  // The app was paused or resumed.
  void pause(bool paused);

  // The camera's focus; false when the camera refuses the mode.
  bool setFocusMode(FocusMode mode);
  FocusMode focusMode() const { return focus_; }

  ArImageTracker& imageTracker() { return tracker_; }
  // Every record of every loaded database, in load order.
  std::vector<ArTrackable*> trackables() const;
  // The record whose target object is `object`, or null.
  ArTrackable* trackableOn(const Object& object) const;

  // Scripted runs: the `track` and `pose` commands.
  Result<void> report(std::string_view target, int state) {
    return backend_->report(target, state);
  }
  Result<void> place(std::string_view target, double x, double y, double z) {
    return backend_->place(target, x, y, z);
  }
  std::string describe() const { return backend_->describe(); }
  // The camera gives no pictures: none could be opened (no device, no permission), or it
  // stopped. Known once a target database has been activated, when the camera is opened.
  bool cameraFailed() const { return backend_->cameraFailed(); }

  // Every record: target, database path, state code, enabled, object, pose and corners.
  nlohmann::json dump() const;

 private:
  friend class ArImageTracker;
  friend class ArTrackable;
  void frame();
  void screenLoaded();
  void syncScreen();
  void syncRecords();
  void ensureTargetObjects();
  void placeObjects();
  // Gives the AR camera the real camera's field of view as its picture is shown.
  void matchCameraView();
  void onReport(std::size_t index, int previous);
  // A database switched off is not followed: its target objects go dark until an AR screen
  // prepares them again.
  void switchOffTargetObjects(int database);
  bool databaseActive(int database) const;

  std::unique_ptr<TrackerBackend> backend_;
  Log& log_;
  Runtime* runtime_ = nullptr;
  ArImageTracker tracker_{*this};
  std::vector<std::unique_ptr<ArDataSet>> dataSets_;
  std::vector<ArDataSet*> activeOrder_;
  std::vector<std::unique_ptr<ArTrackable>> trackables_;
  struct Started {
    int handle;
    long frame;
    std::function<void()> call;
  };
  std::vector<Started> started_;
  std::vector<std::pair<int, std::function<void(bool)>>> pauseHandlers_;
  int nextHandle_ = 1;
  FocusMode focus_ = FocusMode::Normal;
  ArTrackable* anchor_ = nullptr;
  bool arScreenUp_ = false;
  // The screen's AR camera as syncScreen last found it; frame() looks it up once and uses it
  // for the rest of that frame, in which objects are not destroyed.
  Object* arCamera_ = nullptr;
};

}  // namespace ovrenta
