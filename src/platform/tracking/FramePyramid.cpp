#include "platform/tracking/FramePyramid.h"

#include "platform/tracking/OpticalFlow.h"

namespace ovrenta {

FramePyramid FramePyramid::build(const cv::Mat& gray) {
  FramePyramid p;
  // Always copied: the levels outlive the frame they were built from (a search reads them on
  // the worker thread, flow on the next frame).
  opticalFlow::buildOpticalFlowPyramid(gray, p.levels, cv::Size(kWindow, kWindow), kLevels - 1,
                                       false, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, false);
  return p;
}

}  // namespace ovrenta
