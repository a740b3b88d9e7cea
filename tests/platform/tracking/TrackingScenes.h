/*
 * Plays a synthetic camera through the tracker, keeping the tracker's records beside the true
 * positions, and offers helpers that measure a record against its truth.
 */
#pragma once

#include <cmath>
#include <vector>

#include "platform/tracking/ImageTracker.h"
#include "platform/tracking/SyntheticCamera.h"

namespace ovrenta::testing {

// What one run of the tracker over a synthetic sequence saw, frame by frame.
struct TrackedRun {
  struct Report {
    std::int64_t frame;
    std::string name;
    TrackingState previous;
    TrackingState state;
  };
  // records[i] and truth[i] belong to the same frame; both stop early if the camera does.
  std::vector<std::vector<TrackingRecord>> records;
  std::vector<std::vector<SyntheticTruth>> truth;
  std::vector<Report> reports;
};

inline TrackedRun runTracker(ImageTracker& tracker, SyntheticCamera& camera, int frames) {
  TrackedRun run;
  std::int64_t index = 0;
  // index is captured by reference, so a report carries the frame being processed at that moment.
  const int handle = tracker.addStateHandler([&](const TrackingRecord& r, TrackingState previous) {
    run.reports.push_back({index, r.name, previous, r.state});
  });
  CameraFrame frame;
  for (; index < frames; ++index) {
    auto more = camera.read(frame);
    if (!more || !*more) break;
    tracker.processFrame(GrayImageView::of(frame.gray), frame.intrinsics);
    run.records.push_back(tracker.records());
    run.truth.push_back(camera.truth());
  }
  // The handler refers to locals of this function, so it must go before they do.
  tracker.removeStateHandler(handle);
  return run;
}

// Mean distance between corners of equal index: all four off by (3, 4) gives 5.
inline double cornerError(const TrackingRecord& r, const SyntheticTruth& t) {
  double sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += std::hypot(r.corners[i].x - t.corners[i].x, r.corners[i].y - t.corners[i].y);
  return sum / 4;
}

// Corners exactly on the border, such as x == width, still count as inside.
inline bool wholeInView(const SyntheticTruth& t, int width, int height) {
  if (!t.visible) return false;
  for (const auto& c : t.corners)
    if (c.x < 0 || c.y < 0 || c.x > width || c.y > height) return false;
  return true;
}

}  // namespace ovrenta::testing
