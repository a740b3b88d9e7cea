#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace ovrenta::bench {

// What a typical OpenCV program does to find a picture in a video: ORB on every frame,
// brute-force Hamming matching against every target with Lowe's ratio test, and a RANSAC
// homography. It keeps no state between frames.
class BaselineTracker {
 public:
  using Found = bench::Found;

  void addTarget(const cv::Mat& reference);
  std::vector<Found> process(const cv::Mat& frame);

 private:
  struct Target {
    cv::Mat reference;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
  };
  cv::Ptr<cv::ORB> orb_ = cv::ORB::create(1000);
  cv::BFMatcher matcher_{cv::NORM_HAMMING};
  std::vector<Target> targets_;
};

}  // namespace ovrenta::bench
