/*
 * Finds targets by matching ORB features of the whole frame, at full size, against one target
 * after another. addTarget stores the features that process later matches, and a target's place in
 * the list is the number reported for it.
 */
#include "BaselineTracker.h"

#include <opencv2/calib3d.hpp>

namespace ovrenta::bench {

void BaselineTracker::addTarget(const cv::Mat& reference) {
  Target t{reference, {}, {}};
  orb_->detectAndCompute(reference, cv::noArray(), t.keypoints, t.descriptors);
  targets_.push_back(std::move(t));
}

std::vector<BaselineTracker::Found> BaselineTracker::process(const cv::Mat& frame) {
  std::vector<Found> found;
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  orb_->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
  if (descriptors.empty()) return found;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const Target& t = targets_[i];
    // A reference without features stays in the list, so later targets keep their numbers.
    if (t.descriptors.empty()) continue;
    std::vector<std::vector<cv::DMatch>> knn;
    // The frame is the query side and the target the train side, which decides the keypoint list
    // each index below reads.
    matcher_.knnMatch(descriptors, t.descriptors, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
        from.push_back(t.keypoints[m[0].trainIdx].pt);
        to.push_back(keypoints[m[0].queryIdx].pt);
      }
    // At least 15 matches must exist before the fit, and 15 must agree with it afterwards.
    if (from.size() < 15) continue;
    std::vector<unsigned char> mask;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 5.0, mask);
    if (h.empty() || cv::countNonZero(mask) < 15) continue;
    found.push_back({static_cast<int>(i), project(cv::Matx33d(h), outlineOf(t.reference.size()))});
  }
  return found;
}

}  // namespace ovrenta::bench
