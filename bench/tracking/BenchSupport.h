#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/tracking/Geometry.h"
#include "platform/tracking/TrackingRecord.h"

namespace ovrenta::bench {

// A target a method reports in a frame.
struct Found {
  int target;
  Quad corners;  // pixel-centre coordinates
};

// The outline of a reference picture of `size` in pixel-centre coordinates: its top-left
// pixel's outer corner, then clockwise.
inline Quad outlineOf(cv::Size size) {
  const double w = size.width - 0.5, h = size.height - 0.5;
  return {cv::Point2d(-0.5, -0.5), cv::Point2d(w, -0.5), cv::Point2d(w, h), cv::Point2d(-0.5, h)};
}

// CPU seconds of the whole process (every thread), for frames-per-CPU-second figures.
inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps until wallSeconds() reaches `when`, as a camera holds back its next frame.
inline void waitUntil(double when) {
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, when - wallSeconds())));
}

// A record's corners in the pixel-centre coordinates the baselines report.
inline Quad quadOf(const TrackingRecord& r) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = fromImagePoint(r.corners[i]);
  return q;
}

}  // namespace ovrenta::bench
