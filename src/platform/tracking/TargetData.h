#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/tracking/ReferenceImage.h"

namespace ovrenta {

// Everything the runtime knows about one image target, as the compiler produced it and
// dataset.dat stores it. Coordinates are in pixels of `reference`, centre of the top-left pixel
// at (0, 0).
struct TargetData {
  std::string name;
  float width = 0;  // physical size in scene units
  float height = 0;
  ReferenceImage reference;              // CV_8UC1 at the working size
  std::vector<cv::KeyPoint> keypoints;   // over several scales of the reference
  cv::Mat descriptors;                   // CV_8UC1, one 32-byte binary descriptor a row
  std::vector<cv::Point2f> trackPoints;  // well-spread corners for optical flow
};

// The longer side of every reference image; targets are compared and tracked at this size.
inline constexpr int kReferenceSize = 480;

}  // namespace ovrenta
