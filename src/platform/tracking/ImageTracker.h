#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"
#include "platform/tracking/CameraIntrinsics.h"
#include "platform/tracking/GrayImage.h"
#include "platform/tracking/TargetDatabase.h"
#include "platform/tracking/TrackingRecord.h"

namespace ovrenta {

struct TrackerOptions {
  // How many targets are followed at once.
  int maxTargets = 8;
  // Where searching for targets runs. Background: on a worker thread; processFrame never waits
  // and the finds arrive on a later frame. Inline: inside processFrame, for offline runs and
  // tests that want the same result from the same frames every time.
  enum class Detection { Background, Inline };
  Detection detection = Detection::Background;
  // While some targets are followed, frames between searches for more.
  int searchInterval = 6;
  // Frames between alignments to the reference images (1: every frame).
  int anchorInterval = 1;
  // The jitter filter on each target's outline and pose.
  bool smoothing = true;
};

// A database the tracker holds, with the path it came from (empty when added from memory).
struct LoadedDatabase {
  int id = 0;
  std::filesystem::path path;
  bool active = false;
  TargetDatabase database;
};

// The image-target tracker. Databases are loaded once and then switched on and off; frames
// come from the caller's thread, and state reports go out on that thread from inside
// processFrame, stop and deactivate. A report is sent when a target's state changes.
class ImageTracker {
 public:
  explicit ImageTracker(TrackerOptions options = {});
  ~ImageTracker();
  ImageTracker(const ImageTracker&) = delete;
  ImageTracker& operator=(const ImageTracker&) = delete;

  // Loads dataset.xml at `xmlPath` with its dataset.dat; the database starts inactive.
  Result<int> loadDatabase(const std::filesystem::path& xmlPath);
  int addDatabase(TargetDatabase database, std::filesystem::path path = {});
  // loadDatabase() on a thread of its own, so the frames go on while a large database is read:
  // finishLoad() with the number beginLoad() returned adds it once read (inactive) and gives
  // its id or the error; nothing while it is still being read.
  int beginLoad(const std::filesystem::path& xmlPath);
  std::optional<Result<int>> finishLoad(int ticket);
  // Gives up a load not yet finished: a read that has ended is let go at once, one still under
  // way as soon as it ends (checked on each frame and each later load).
  void cancelLoad(int ticket);
  // Loads begun and not yet finished or let go, given-up reads still running included.
  std::size_t pendingLoads() const;
  bool activate(int id);
  // Stops searching for its targets and reports those followed as lost; it stays loaded.
  bool deactivate(int id);
  bool unload(int id);
  std::vector<LoadedDatabase> databases() const;
  std::vector<LoadedDatabase> activeDatabases() const;

  void start();
  // Every followed target is reported lost; frames are ignored until start().
  void stop();
  bool running() const;

  // One camera frame. Without valid intrinsics the camera is taken to have a 60 degree
  // horizontal field of view.
  void processFrame(const GrayImageView& frame, const CameraIntrinsics& intrinsics = {});
  // Takes on what a background search found once it has finished, placed on the last frame
  // given, instead of waiting for the next frame to bring it. A caller that reads the records
  // between frames calls this first; the finds are reported from inside it.
  void collect();
  // collect() after waiting for a background search under way to end: an offline run that
  // wants the finds to arrive on the frame after the search whatever the machine's load.
  void waitAndCollect();
  // Waits for a background search under way to end and leaves its finds for the next frame to
  // take on, carried over to it: the next frame of a camera whose search spans a frame.
  void waitForSearch();

  // One record for every target of every loaded database, in load order. Loading or
  // unloading a database invalidates references into it.
  const std::vector<TrackingRecord>& records() const;
  const TrackingRecord* find(int database, std::string_view name) const;
  bool setEnabled(int database, std::string_view name, bool enabled);

  using StateHandler = std::function<void(const TrackingRecord& record, TrackingState previous)>;
  int addStateHandler(StateHandler handler);
  void removeStateHandler(int handle);

  // Told, on the caller's thread, when a frame or a search could not be processed (OpenCV
  // failed on it): what was followed is lost or the search's finds are, the tracker goes on.
  using FailureHandler = std::function<void(std::string_view what)>;
  void setFailureHandler(FailureHandler handler);

 private:
  void dropFinishedLoads();
  void collect(bool wait);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrenta
