#pragma once

#include <chrono>
#include <ctime>

#include "platform/tracking/Geometry.h"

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

}  // namespace ovrenta::bench
