/*
 * Builds the levels through the optical-flow module, passing the highest level index, 3, not the
 * count of 4.
 */
#include "platform/tracking/FramePyramid.h"

#include "platform/tracking/OpticalFlow.h"

namespace ovrenta {

FramePyramid FramePyramid::build(const cv::Mat& gray) {
  FramePyramid p;
  opticalFlow::buildOpticalFlowPyramid(gray, p.levels, cv::Size(kWindow, kWindow), kLevels - 1,
                                       false);
  return p;
}

}  // namespace ovrenta
