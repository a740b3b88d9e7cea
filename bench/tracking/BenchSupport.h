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
