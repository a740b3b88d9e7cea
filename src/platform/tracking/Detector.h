#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/tracking/FeatureExtractor.h"
#include "platform/tracking/FramePyramid.h"
#include "platform/tracking/Geometry.h"

namespace ovrenta {

struct DatabaseContent;

// What to search one frame for.
struct DetectionJob {
  std::int64_t frame = 0;
  // The frame's pyramid, level 0 the frame itself; its buffers are shared, never written, so
  // the worker reads them while the caller goes on.
  FramePyramid pyramid;
  std::vector<std::pair<int, std::shared_ptr<const DatabaseContent>>> databases;  // id, content
  std::set<std::pair<int, int>> skip;  // (database, target) already tracked or disabled
  std::vector<Quad> taken;             // where tracked targets are in this frame
  int maxResults = 8;
  // Searches in a row that found nothing: each one looks further down the shortlist.
  int fruitless = 0;
  // Look at twice the resolution this time, whatever `fruitless` says.
  bool fine = false;
  // Features the last search at the usual resolution found (0: none yet). A frame that shows
  // fewer at twice the resolution is smeared (or plain): enlarged, it has nothing more to show,
  // and the search looks at the usual resolution instead.
  int usualFeatures = 0;
  // Targets followed until lately and lost, with where they were last: one panned out of view
  // and back is looked for where it would be, at the same size and slant, wherever it is.
  struct Recent {
    int database = 0;
    int target = 0;
    cv::Matx33d homography;  // reference pixels to frame pixels, when last followed
  };
  std::vector<Recent> recent;
};

struct Detection {
  int database = 0;
  int target = 0;
  cv::Matx33d homography;  // reference pixels to pixels of the job's frame
  int inliers = 0;
  // The verifier's cells that matched (TargetVerifier::Verdict::matchedCells), of `textured`.
  std::uint64_t shown = 0;
  int textured = 0;
  // Under half of it matched, with two opposite edges shown whole: covered across the middle.
  bool covered = false;
};

struct DetectionResult {
  std::int64_t frame = 0;
  FramePyramid pyramid;  // of the job's frame, to carry the finds forward by optical flow
  std::vector<Detection> found;
  // Lined up, but showing too little of themselves to be taken on from this frame alone
  // (under half, over kPartialShare): something covers the rest. A later frame that shows
  // other parts of the same print may complete what this one shows.
  std::vector<Detection> partial;
  // Features looked at, and whether at twice the usual resolution.
  int features = 0;
  bool fine = false;
  // Why the search could not be run (an OpenCV failure on an odd frame); empty when it ran.
  std::string failure;
};

// Finds targets in a frame from scratch: binary features matched through each database's
// index, a RANSAC homography per candidate target, alignment to the reference, and the
// verifier's check; candidates are tried in order of support so the best explanation of a
// region wins and a weaker one over the same region is dropped. Features are looked for only
// outside the targets already followed, so the whole budget goes to what may be new. The best
// voted targets are always matched; after searches that found nothing, a window further down
// the vote moves on each time, so a target that a busy background outvotes is reached too.
class Detector {
 public:
  DetectionResult run(const DetectionJob& job) const;

  // Longer side of the image features are looked for in; bigger frames are scaled down.
  static constexpr int kWorkingSide = 640;
  // The least share of a print's textured cells a partial find shows.
  static constexpr double kPartialShare = 0.3;

 private:
  FeatureExtractor extractor_;
};

}  // namespace ovrenta
