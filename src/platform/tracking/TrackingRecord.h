#pragma once

#include <array>
#include <string>

#include "platform/tracking/ImagePoint.h"
#include "platform/tracking/Pose.h"

namespace ovrenta {

// The codes the app's tracking handlers receive.
enum class TrackingState : int {
  NoPose = 0,           // not seen
  Limited = 1,          // seen, but the pose is of low confidence
  Detected = 2,         // the first frame of a new find
  Tracked = 3,          // followed, wholly in view
  ExtendedTracked = 4,  // followed while partly out of view, on the points that remain
};

inline bool isFound(TrackingState s) {
  return static_cast<int>(s) >= 2;
}

// What the tracker knows about one target of a loaded database.
struct TrackingRecord {
  int database = 0;  // id handed out by ImageTracker when the database was loaded
  int target = 0;    // index in that database's targets
  std::string name;
  float width = 0;  // physical size in scene units
  float height = 0;
  bool enabled = true;  // a disabled target is never searched for
  TrackingState state = TrackingState::NoPose;
  // The two below hold the last pose seen; they mean something while state is not NoPose.
  Pose pose;  // target to camera
  // The target picture's outline in the frame: its top-left corner first, then clockwise.
  std::array<ImagePoint, 4> corners;
};

}  // namespace ovrenta
