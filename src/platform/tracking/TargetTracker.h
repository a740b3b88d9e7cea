#pragma once

#include <memory>

#include "platform/tracking/Alignment.h"
#include "platform/tracking/CornerFilter.h"
#include "platform/tracking/FramePyramid.h"
#include "platform/tracking/Geometry.h"
#include "platform/tracking/TargetData.h"
#include "platform/tracking/TrackingRecord.h"

namespace ovrenta {

struct DatabaseContent;

// Follows one found target from frame to frame: optical flow carries it, alignment to its
// reference image pins it down again (so it does not drift), and the verifier checks now and
// then that it is still the target and not a patch of background the flow slid onto.
class TargetTracker {
 public:
  TargetTracker(std::shared_ptr<const DatabaseContent> content, int target,
                const cv::Matx33d& homography, int support);

  // Moves on to `current`; false when the target is lost.
  bool follow(const FramePyramid& previous, const FramePyramid& current, int anchorInterval);

  // The state for a target that follow() kept (or that was just found).
  TrackingState state(cv::Size frame, bool fresh) const;

  const TargetData& target() const;
  const cv::Matx33d& homography() const { return homography_; }
  int support() const { return support_; }
  Quad outline() const;
  CornerFilter& filter() { return filter_; }
  // Held still by flow alone for a while, the reference not lining up with it: flow may have
  // carried a slightly wrong pose along (a find on a blurred frame, a drift). A search may look
  // at it afresh and replace it.
  bool doubtful() const { return unanchored_ > kDoubtfulAfter && lastMotion_ < kStill; }

  // Whether an alignment to the reference is to be taken over the flow's `flow`.
  static bool confirms(const Alignment& anchored, const Alignment& flow);

  // Fewer aligned points than this and the pose is reported as limited.
  static constexpr int kConfidentSupport = 14;
  static constexpr int kDoubtfulAfter = 6;
  static constexpr double kStill = 2.0;  // pixels a frame

 private:
  std::shared_ptr<const DatabaseContent> content_;
  int target_;
  cv::Matx33d homography_;
  cv::Matx33d before_;   // the frame before's, for the motion prediction
  bool moving_ = false;  // before_ is set
  int support_;
  int unanchored_ = 0;  // frames in a row the reference did not confirm the flow
  double lastMotion_ = 0;  // pixels its centre moved over the last frame
  int frames_ = 0;
  int failedChecks_ = 0;
  CornerFilter filter_;
};

}  // namespace ovrenta
