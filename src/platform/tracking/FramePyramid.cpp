#include "platform/tracking/FramePyramid.h"

#include <opencv2/video/tracking.hpp>

namespace ovrenta {

FramePyramid FramePyramid::build(const cv::Mat& gray) {
  FramePyramid p;
  cv::buildOpticalFlowPyramid(gray, p.levels, cv::Size(kWindow, kWindow), kLevels - 1, false);
  return p;
}

}  // namespace ovrenta
