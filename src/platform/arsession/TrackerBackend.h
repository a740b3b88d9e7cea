#pragma once

// What the AR session needs of a tracker, in plain types: the vision library and the engine
// each have their own vector types, so this header includes neither.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

class Log;

// Where a target is in the camera's frame: x right, y down, z out of the lens; the target's
// own axes run x along its top edge, y down its left edge and z into the print, with its
// centre at the origin. Lengths are in the target's units.
struct TargetPose {
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 4> rotation{1, 0, 0, 0};  // w, x, y, z
};

// A point of the camera frame in pixels, origin at its top-left corner, y down the rows.
struct FramePoint {
  double x = 0;
  double y = 0;
};

struct BackendRecord {
  int database = 0;
  int target = 0;
  std::string name;
  float width = 0;
  float height = 0;
  bool enabled = true;
  int state = 0;  // 0 no pose, 1 limited, 2 detected, 3 tracked, 4 extended tracked
  TargetPose pose;
  std::array<FramePoint, 4> corners;  // the picture's top-left corner first, then clockwise
  // The camera frame that state, pose and corners come from, counting from 0; -1 without a
  // camera.
  long frame = -1;
};

// The camera frame last read and how the camera projects onto it; frame -1 when there is none.
// Intrinsics are in pixels of that frame, origin at its top-left corner.
struct CameraView {
  long frame = -1;
  int width = 0;
  int height = 0;
  double fx = 0;
  double fy = 0;
  double cx = 0;
  double cy = 0;

  bool valid() const { return frame >= 0 && width > 0 && height > 0 && fx > 0 && fy > 0; }
};

class TrackerBackend {
 public:
  // A record's state changed (or was reported again): its index in records(), and the state
  // before. Sent on the main thread.
  using StateReport = std::function<void(std::size_t record, int previous)>;

  virtual ~TrackerBackend() = default;
  virtual std::string describe() const = 0;

  // dataset.xml with its dataset.dat; the database starts inactive. Returns its id.
  virtual Result<int> loadDatabase(const std::filesystem::path& xmlPath) = 0;
  // The same without holding up the frames: the reading starts here and runs elsewhere, and
  // finishLoad(), asked once a frame with what beginLoad() returned, hands the database over
  // once it is read (nothing while it is still being read). A backend that cannot read in the
  // background reads here, and finishLoad() has the result at once.
  virtual int beginLoad(const std::filesystem::path& xmlPath) {
    const int ticket = nextLoad_++;
    loads_.emplace(ticket, loadDatabase(xmlPath));
    return ticket;
  }
  virtual std::optional<Result<int>> finishLoad(int ticket) {
    const auto it = loads_.find(ticket);
    if (it == loads_.end()) return Result<int>(fail("no such database load"));
    Result<int> done = std::move(it->second);
    loads_.erase(it);
    return done;
  }
  // Gives up a load that finishLoad() has not handed over (the screen that asked is gone): its
  // result is let go, now or as soon as the reading ends, and the number is no longer known.
  virtual void cancelLoad(int ticket) { loads_.erase(ticket); }
  virtual bool activate(int database) = 0;
  // Its followed targets are reported lost; it stays loaded.
  virtual bool deactivate(int database) = 0;
  virtual void start() = 0;
  // Every followed target is reported lost.
  virtual void stop() = 0;
  virtual bool running() const = 0;
  // Once a frame, `now` the app clock's time in seconds: take a camera picture when the camera
  // has a new one, and follow the targets in it.
  virtual void step(double now) = 0;
  // One record for every target of every loaded database, in load order.
  virtual std::vector<BackendRecord> records() const = 0;
  virtual bool setEnabled(std::size_t record, bool enabled) = 0;
  // The camera was asked for and gives no pictures: none could be opened, or it stopped.
  virtual bool cameraFailed() const { return false; }
  // The last camera frame's size, number and intrinsics; a backend without a camera has none.
  virtual CameraView cameraView() const { return {}; }
  // The picture of that frame (RGBA8, rows top first), made when first asked for and kept until
  // the next frame; null without a camera picture. A frame nobody looks at costs nothing.
  virtual std::shared_ptr<const Picture> cameraPicture() const { return nullptr; }
  // Scripted runs: report a state for a target, place a target in front of the camera.
  virtual Result<void> report(std::string_view /*target*/, int /*state*/) {
    return fail("needs --tracker scripted");
  }
  virtual Result<void> place(std::string_view /*target*/, double /*x*/, double /*y*/,
                             double /*z*/) {
    return fail("needs --tracker scripted");
  }

  void onStateReport(StateReport report) { report_ = std::move(report); }

 protected:
  StateReport report_;

 private:
  std::map<int, Result<int>> loads_;
  int nextLoad_ = 1;
};

// Makes the backend when it is first needed. The tracker backends live in a
// module of their own (platform/trackers) because the vision library brings a
// large tree of shared libraries; screens that never track should not pay for
// loading them.
using BackendFactory = std::function<std::unique_ptr<TrackerBackend>()>;
std::unique_ptr<TrackerBackend> makeLazyBackend(BackendFactory factory);

}  // namespace ovrenta
