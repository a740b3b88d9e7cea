#pragma once

// Pyramidal Lucas-Kanade optical flow and correlation alignment from OpenCV's video module, reached
// through a handle opened on first use. That module depends on OpenCV's
// neural-network module and its protocol-buffer runtime, whose loading and
// static set-up cost every program that links them tens of milliseconds at
// start; this way only a process that actually tracks pays it.

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

namespace ovrenta::opticalFlow {

int buildOpticalFlowPyramid(cv::InputArray image, cv::OutputArrayOfArrays pyramid, cv::Size window,
                            int maxLevel, bool withDerivatives = false,
                            int pyrBorder = cv::BORDER_REFLECT_101,
                            int derivBorder = cv::BORDER_CONSTANT, bool tryReuseInputImage = true);

void calcOpticalFlowPyrLK(cv::InputArray previous, cv::InputArray next,
                          cv::InputArray previousPoints, cv::InputOutputArray nextPoints,
                          cv::OutputArray status, cv::OutputArray error, cv::Size window,
                          int maxLevel, cv::TermCriteria criteria, int flags = 0,
                          double minEigThreshold = 1e-4);

double findTransformECC(cv::InputArray templateImage, cv::InputArray inputImage,
                        cv::InputOutputArray warpMatrix, int motionType, cv::TermCriteria criteria,
                        cv::InputArray inputMask, int gaussFilterSize);

}  // namespace ovrenta::opticalFlow
