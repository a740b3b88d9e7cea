#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

#include "platform/tracking/TargetData.h"

namespace ovrenta {

struct FeatureSet {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
};

// How good a picture is as a target, 0 to 100, and what pulled it down.
struct TargetQuality {
  int score = 0;
  int features = 0;
  double spread = 0;           // share of the picture's cells that hold features, 0..1
  double distinctiveness = 0;  // share of features unlike every other feature of the picture
};

// The binary features that the compiler stores and the detector looks for in frames; both
// sides must use the same settings, so they live here.
class FeatureExtractor {
 public:
  FeatureExtractor();

  // Multi-scale features of a reference image, spread over its area so that a partly hidden
  // target still shows enough of them.
  FeatureSet reference(const cv::Mat& gray) const;
  // Features of a camera frame (already at detection resolution), spread over the frame so a
  // busy background does not take them all; none where `mask` (when given) is zero. They are
  // looked for at the frame's `scales` finest scales (each 1.3 times the next).
  FeatureSet frame(const cv::Mat& gray, int maxFeatures, const cv::Mat& mask = {},
                   int scales = kFrameScales) const;
  // Corners for optical flow, at least `minDistance` pixels apart.
  static std::vector<cv::Point2f> trackPoints(const cv::Mat& gray);

  static TargetQuality quality(const cv::Mat& gray, const FeatureSet& features);

  // Fewer features than this and a target cannot be found reliably.
  static constexpr int kMinFeatures = 80;
  static constexpr int kFrameScales = 4;

 private:
  cv::Ptr<cv::ORB> referenceOrb_;
  cv::Ptr<cv::ORB> frameOrb_;
};

// Scales a picture of any size so its longer side is kReferenceSize.
cv::Mat makeReference(const cv::Mat& gray);

}  // namespace ovrenta
