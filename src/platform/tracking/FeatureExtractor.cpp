#include "platform/tracking/FeatureExtractor.h"

#include <algorithm>
#include <numeric>
#include <opencv2/imgproc.hpp>

namespace ovrenta {

namespace {

constexpr int kReferenceFeatures = 700;
constexpr int kGrid = 8;

// Keeps the strongest keypoints while capping how many one cell of the picture may hold at one
// scale, so texture-rich corners do not take every slot.
std::vector<int> spreadOut(const std::vector<cv::KeyPoint>& kps, cv::Size size, int keep) {
  std::vector<int> order(kps.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return kps[a].response > kps[b].response; });
  std::vector<int> counts(kGrid * kGrid * 16, 0);
  std::vector<bool> taken(kps.size(), false);
  const int cap = std::max(2, keep / (kGrid * kGrid * 3));
  std::vector<int> chosen;
  // Each pass lets a cell hold twice as many as the one before; the last fills what is left
  // with the strongest rest.
  for (int pass = 0; pass < 4; ++pass) {
    for (int i : order) {
      if (static_cast<int>(chosen.size()) >= keep) return chosen;
      if (taken[i]) continue;
      const auto& k = kps[i];
      const int cx = std::clamp(static_cast<int>(k.pt.x * kGrid / size.width), 0, kGrid - 1);
      const int cy = std::clamp(static_cast<int>(k.pt.y * kGrid / size.height), 0, kGrid - 1);
      const int cell = (std::clamp(k.octave, 0, 15) * kGrid + cy) * kGrid + cx;
      if (pass < 3 && counts[cell] >= cap << pass) continue;
      ++counts[cell];
      taken[i] = true;
      chosen.push_back(i);
    }
  }
  return chosen;
}

FeatureSet pick(const FeatureSet& all, const std::vector<int>& chosen) {
  FeatureSet out;
  out.descriptors.create(static_cast<int>(chosen.size()), 32, CV_8UC1);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    out.keypoints.push_back(all.keypoints[chosen[i]]);
    all.descriptors.row(chosen[i]).copyTo(out.descriptors.row(static_cast<int>(i)));
  }
  return out;
}

}  // namespace

FeatureExtractor::FeatureExtractor()
    : referenceOrb_(cv::ORB::create(4 * kReferenceFeatures, 1.3f, 8, 23, 0, 2,
                                    cv::ORB::HARRIS_SCORE, 31, 10)),
      frameOrb_(
          cv::ORB::create(1000, 1.3f, kFrameScales, 23, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10)) {}

FeatureSet FeatureExtractor::reference(const cv::Mat& gray) const {
  FeatureSet all;
  referenceOrb_->detectAndCompute(gray, cv::noArray(), all.keypoints, all.descriptors);
  return pick(all, spreadOut(all.keypoints, gray.size(), kReferenceFeatures));
}

FeatureSet FeatureExtractor::frame(const cv::Mat& gray, int maxFeatures, const cv::Mat& mask,
                                   int scales) const {
  // Detect three times as many, keep a spread-out share, describe only those.
  std::vector<cv::KeyPoint> detected;
  frameOrb_->setMaxFeatures(3 * maxFeatures);
  frameOrb_->setNLevels(std::max(1, scales));
  frameOrb_->detect(gray, detected, mask);
  FeatureSet out;
  for (int i : spreadOut(detected, gray.size(), maxFeatures)) out.keypoints.push_back(detected[i]);
  frameOrb_->compute(gray, out.keypoints, out.descriptors);
  if (out.descriptors.empty()) out.descriptors.create(0, 32, CV_8UC1);
  return out;
}

std::vector<cv::Point2f> FeatureExtractor::trackPoints(const cv::Mat& gray) {
  std::vector<cv::Point2f> points;
  const double minDistance = std::max(gray.cols, gray.rows) / 28.0;
  cv::goodFeaturesToTrack(gray, points, 200, 0.005, minDistance, cv::noArray(), 7);
  // Flow needs a window of texture around each point; drop those hugging the border.
  std::erase_if(points, [&](const cv::Point2f& p) {
    return p.x < 4 || p.y < 4 || p.x > gray.cols - 5 || p.y > gray.rows - 5;
  });
  return points;
}

TargetQuality FeatureExtractor::quality(const cv::Mat& gray, const FeatureSet& features) {
  TargetQuality q;
  q.features = static_cast<int>(features.keypoints.size());
  if (q.features == 0) return q;
  std::vector<bool> cells(kGrid * kGrid, false);
  for (const auto& k : features.keypoints) {
    const int cx = std::clamp(static_cast<int>(k.pt.x * kGrid / gray.cols), 0, kGrid - 1);
    const int cy = std::clamp(static_cast<int>(k.pt.y * kGrid / gray.rows), 0, kGrid - 1);
    cells[cy * kGrid + cx] = true;
  }
  q.spread = std::count(cells.begin(), cells.end(), true) / double(cells.size());
  // A feature is distinctive when no feature elsewhere in the picture looks like it: repeated
  // patterns (tiles, text in one font) make matches ambiguous. The same corner found at two
  // scales is not a repetition, hence the distance test.
  int distinct = 0;
  std::vector<std::vector<cv::DMatch>> near;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(features.descriptors, features.descriptors, near, 6);
  for (int i = 0; i < features.descriptors.rows; ++i) {
    int nearest = 256;
    for (const cv::DMatch& m : near[i])
      if (m.trainIdx != i &&
          cv::norm(features.keypoints[i].pt - features.keypoints[m.trainIdx].pt) >= 12) {
        nearest = static_cast<int>(m.distance);
        break;
      }
    distinct += nearest > 50;
  }
  q.distinctiveness = distinct / double(q.features);
  const double count = std::min(1.0, q.features / double(kReferenceFeatures * 0.8));
  q.score = static_cast<int>(std::lround(
      100 * (0.35 * count + 0.35 * q.spread + 0.30 * std::min(1.0, q.distinctiveness / 0.9))));
  return q;
}

cv::Mat makeReference(const cv::Mat& gray) {
  const double scale = double(kReferenceSize) / std::max(gray.cols, gray.rows);
  const cv::Size size(std::max(1, static_cast<int>(std::lround(gray.cols * scale))),
                      std::max(1, static_cast<int>(std::lround(gray.rows * scale))));
  cv::Mat out;
  cv::resize(gray, out, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  return out;
}

}  // namespace ovrenta
