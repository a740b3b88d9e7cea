#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/tracking/FeatureExtractor.h"
#include "platform/tracking/TargetData.h"

namespace ovrenta::bench {

// How frames reach our tracker: Wait for each frame's search to end before the next frame,
// Camera at 30 frames a second (see runOurs in RealBench.cpp).
enum class Pace { Wait, Camera };

struct RealOptions {
  int frames = 60;
  std::vector<cv::Size> sizes = {{640, 480}, {1280, 720}};
  std::string only;
  bool akaze = true;
  bool baselines = true;        // off runs only ours (for profiling it)
  bool trace = false;           // prints our tracker's corner error on every frame
  int big = 1000;               // targets of the large database; 0 leaves it out
  Pace pace = Pace::Camera;
  std::filesystem::path dump;  // writes the middle frame of each sequence there when set
  bool heldOut = false;        // the held-out target set in place of the usual one
  int backgroundShift = 0;     // each sequence films the background photo this many further on
};

// A target made from a greyscale picture as the compiler makes one (reference, features, track
// points), 20 units wide and `height` high.
TargetData benchTarget(const FeatureExtractor& extractor, std::string name, float height,
                       const cv::Mat& gray);

int runRealBench(const RealOptions& options, const char* self);
// Loads a database and prints its target count, the seconds it took and the process's peak
// memory in KB: run in a process of its own so the peak is the load's.
int loadOnly(const std::filesystem::path& xml);

}  // namespace ovrenta::bench
