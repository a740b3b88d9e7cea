#include "platform/tracking/MatchIndex.h"

#include <opencv2/flann.hpp>

#include "platform/tracking/TargetData.h"

namespace ovrenta {

MatchIndex::MatchIndex() = default;
MatchIndex::~MatchIndex() = default;
MatchIndex::MatchIndex(MatchIndex&&) noexcept = default;
MatchIndex& MatchIndex::operator=(MatchIndex&&) noexcept = default;

void MatchIndex::build(const std::vector<TargetData>& targets) {
  int rows = 0;
  for (const TargetData& t : targets) rows += t.descriptors.rows;
  all_.create(rows, 32, CV_8UC1);
  owner_.assign(rows, 0);
  offset_.clear();
  int row = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    offset_.push_back(row);
    const cv::Mat& d = targets[i].descriptors;
    if (d.rows > 0) d.copyTo(all_.rowRange(row, row + d.rows));
    std::fill(owner_.begin() + row, owner_.begin() + row + d.rows, static_cast<int>(i));
    row += d.rows;
  }
  index_.reset();
  if (rows == 0) return;
  // 16-bit keys keep buckets small up to about a million descriptors; eight tables and one
  // probe level find a true match with a distance near 40 nine times out of ten.
  index_ = std::make_unique<cv::flann::Index>(all_, cv::flann::LshIndexParams(8, 16, 1),
                                              cvflann::FLANN_DIST_HAMMING);
}

std::vector<MatchIndex::Match> MatchIndex::match(const cv::Mat& query, int maxDistance,
                                                 float ratio) const {
  std::vector<Match> out;
  if (!index_ || query.empty()) return out;
  cv::Mat indices, dists;
  index_->knnSearch(query, indices, dists, 2, cv::flann::SearchParams());
  out.reserve(query.rows);
  for (int q = 0; q < query.rows; ++q) {
    const int best = indices.at<int>(q, 0);
    if (best < 0 || best >= all_.rows) continue;
    const int d0 = dists.at<int>(q, 0);
    if (d0 > maxDistance) continue;
    const int second = indices.at<int>(q, 1);
    if (second >= 0 && second < all_.rows && owner_[second] != owner_[best] &&
        d0 >= ratio * dists.at<int>(q, 1))
      continue;
    out.push_back({owner_[best], best - offset_[owner_[best]], q, d0});
  }
  return out;
}

}  // namespace ovrenta
