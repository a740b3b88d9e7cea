#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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
  // `covered`: found covered across its middle (Detection::covered), showing the verifier's
  // cells `shown`: the checks that follow take what a cover leaves of it, and the flow keeps
  // to the cells that show, since a cover slides over the print.
  // `failedChecks`: checks it failed already, of those it may fail in a row before it is lost.
  TargetTracker(std::shared_ptr<const DatabaseContent> content, int target,
                const cv::Matx33d& homography, int support, bool covered = false,
                std::uint64_t shown = 0, int failedChecks = 0);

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
  // Whether an alignment by fewer points puts the print where the flow does (and so vouches for
  // it; the flow, holding more points, then stands).
  bool agrees(const Alignment& anchored, const Alignment& flow) const;

  // Fewer aligned points than this and the pose is reported as limited.
  static constexpr int kConfidentSupport = 14;
  static constexpr int kDoubtfulAfter = 6;
  static constexpr double kStill = 2.0;  // pixels a frame
  // The share of its points a flow keeps to count as still on the print.
  static constexpr double kHeldFlowShare = 0.9;

 private:
  std::optional<Alignment> lineUpWhereExpected(const FramePyramid& current) const;
  // Takes `best` as the pose in `current`, `moved` pixels on from the last, and checks it as
  // the rules say; false when lost. `checked`: it already passed the full check this frame.
  // `held`: the flow kept nearly all of its points, soon after the reference last lined up.
  bool take(const Alignment& best, const FramePyramid& current, cv::Point2d moved, bool checked,
            bool held = false);
  // Whether `h` shows the print at `share` of its cells, or, for one found covered, as much as
  // that find showed; for a covered print, what it shows is kept for the flow.
  bool shows(const FramePyramid& current, const cv::Matx33d& h, double share);

  // To go without flow for a frame, a print lines up by this share of its points in view, no
  // corner further than kFirmCorrection pixels from where its motion put it; after a miss, the
  // flow is followed for kFirmRetry frames before the next try.
  static constexpr double kFirmShare = 0.7;
  static constexpr double kFirmCorrection = 2.0;
  static constexpr int kFirmRetry = 4;
  // A covered print's flow keeps to the cells clear of the cover when there are this many.
  static constexpr int kFewestClearCells = 4;

  std::shared_ptr<const DatabaseContent> content_;
  int target_;
  cv::Matx33d homography_;
  cv::Matx33d before_;   // the frame before's, for the motion prediction
  bool moving_ = false;  // before_ is set
  int support_;
  bool covered_;
  std::uint64_t shown_;  // of a covered print, the cells its last check found
  int unanchored_ = 0;     // frames in a row the reference did not confirm the flow
  double lastMotion_ = 0;  // pixels its centre moved over the last frame
  int frames_ = 0;
  int failedChecks_ = 0;
  int nextFirmTry_ = 0;  // frames_ from which lining up without flow is tried again
  CornerFilter filter_;
};

}  // namespace ovrenta
