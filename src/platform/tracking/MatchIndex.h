#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace cv::flann {
class Index;
}

namespace ovrenta {

struct TargetData;

// Nearest-neighbour search over the binary descriptors of every target of a database at once,
// by locality-sensitive hashing, so one frame is matched against a thousand targets in about
// the time it takes against one.
class MatchIndex {
 public:
  struct Match {
    int target;    // index into the database's targets
    int keypoint;  // index into that target's keypoints
    int query;     // row of the query descriptors
    int distance;  // Hamming distance
  };

  MatchIndex();
  ~MatchIndex();
  MatchIndex(MatchIndex&&) noexcept;
  MatchIndex& operator=(MatchIndex&&) noexcept;

  void build(const std::vector<TargetData>& targets);

  // Matches with distance at most `maxDistance` whose runner-up from another target is not
  // within `ratio` of it: a feature that looks alike in two targets tells neither apart.
  std::vector<Match> match(const cv::Mat& queryDescriptors, int maxDistance, float ratio) const;

 private:
  cv::Mat all_;
  std::vector<int> owner_;   // target of each row of all_
  std::vector<int> offset_;  // first row of each target
  std::unique_ptr<cv::flann::Index> index_;
};

}  // namespace ovrenta
