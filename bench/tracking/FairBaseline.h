#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

#include "BenchSupport.h"
#include "platform/tracking/ImageTracker.h"

namespace ovrenta::bench {

// A target picture as the baselines below keep it: its size and its features.
struct DescribedTarget {
  cv::Size size;
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;

  static DescribedTarget of(cv::Feature2D& features, const cv::Mat& picture) {
    DescribedTarget t{picture.size(), {}, {}};
    features.detectAndCompute(picture, cv::noArray(), t.keypoints, t.descriptors);
    return t;
  }
};

// What a careful OpenCV programmer would write instead of our tracker, doing the same work:
// ORB on the frame scaled down to the size our detector uses, one LSH index (FLANN) over the
// descriptors of every target, Lowe's ratio test, a RANSAC homography per target with enough
// matches, and pyramidal Lucas-Kanade flow (with a forward-backward check) carrying each found
// target between detections, which run every `searchInterval` frames while something is followed and on every frame otherwise.
// It runs on the frame thread: the same CPU work as a worker thread, with no delay.
class FairBaseline {
 public:
  using Found = bench::Found;

  void addTarget(const cv::Mat& reference);
  std::vector<Found> process(const cv::Mat& frame);
  void reset();

  static constexpr int kWorkingSide = 640;
  // As often as our tracker searches while it follows something.
  static constexpr int kSearchInterval = TrackerOptions{}.searchInterval;

 private:
  using Target = DescribedTarget;
  struct Followed {
    int target;
    cv::Matx33d homography;            // reference to frame pixels
    std::vector<cv::Point2f> from;     // reference points
    std::vector<cv::Point2f> to;       // where they were last frame
  };
  void detect(const cv::Mat& frame);

  cv::Ptr<cv::ORB> orb_ = cv::ORB::create(1000, 1.2f, 8);
  cv::Ptr<cv::ORB> referenceOrb_ = cv::ORB::create(1000, 1.2f, 8);
  cv::Ptr<cv::FlannBasedMatcher> index_;
  std::vector<Target> targets_;
  std::vector<Followed> followed_;
  std::vector<cv::Mat> previous_;  // the last frame's pyramid
  int frame_ = 0;
  int lastSearch_ = -1000;
};

// Accuracy reference: AKAZE features on every frame (at the detector's working size), brute
// force matching against each target, ratio test and RANSAC.
class AkazeBaseline {
 public:
  void addTarget(const cv::Mat& reference);
  std::vector<FairBaseline::Found> process(const cv::Mat& frame);

 private:
  using Target = DescribedTarget;
  cv::Ptr<cv::AKAZE> akaze_ = cv::AKAZE::create();
  cv::BFMatcher matcher_{cv::NORM_HAMMING};
  std::vector<Target> targets_;
};

}  // namespace ovrenta::bench
