#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace ovrenta {

// A camera frame with its halvings, built once per frame and shared by everything that looks
// at it: optical flow, alignment to the references and verification.
struct FramePyramid {
  static constexpr int kLevels = 4;   // level 0 plus three halvings
  static constexpr int kWindow = 21;  // optical-flow window the pyramid's borders are sized for

  std::vector<cv::Mat> levels;

  static FramePyramid build(const cv::Mat& gray);
  cv::Size size() const { return levels.empty() ? cv::Size() : levels[0].size(); }
  bool empty() const { return levels.empty(); }
};

}  // namespace ovrenta
