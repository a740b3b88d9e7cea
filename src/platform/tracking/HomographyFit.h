#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace ovrenta {

// A homography from `from` to `to` that most of the pairs agree on, and which pairs those are.
struct HomographyFit {
  cv::Matx33d homography;
  std::vector<unsigned char> inliers;  // one per pair: 1 within the threshold of the fit
  int count = 0;                       // pairs within the threshold
};

// RANSAC over four-pair samples; the pairs within `threshold` of the best sample's homography
// are the inliers, and the homography is fitted to them by least squares and a few
// Levenberg-Marquardt steps on their reprojection error. The tracker fits a homography several times a
// frame, mostly on pairs of which nearly all agree: a minimal sample here is an 8x8 linear solve
// and scoring a sample costs a few operations a pair, where a general-purpose estimator spends
// an eigen-decomposition on each sample. Samples are drawn from a fixed seed, so the same pairs
// give the same fit. `threshold` is the reprojection distance, in `to`'s pixels, within which a
// pair agrees. Nothing when fewer than four pairs are given or no sample is usable.
std::optional<HomographyFit> fitHomography(const std::vector<cv::Point2f>& from,
                                           const std::vector<cv::Point2f>& to, double threshold,
                                           int maxIterations = 500, double confidence = 0.995);

}  // namespace ovrenta
