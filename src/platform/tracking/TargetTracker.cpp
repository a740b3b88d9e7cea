#include "platform/tracking/TargetTracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/Detector.h"
#include "platform/tracking/TargetVerifier.h"

namespace ovrenta {

namespace {

constexpr int kVerifyInterval = 10;
// One failed check can be a blurred or half-hidden frame; two in a row mean it is gone.
constexpr int kFailedChecksToLose = 2;
constexpr double kMinArea = 150.0;
// Pixels a frame beyond which alignment runs coarse and flow may lose its way: check each frame.
constexpr double kFastMotion = 24.0;
// Pixels a frame from which the exposure smears the print by several pixels.
constexpr double kSmearingMotion = 8.0;
// How far apart, as a share of the print's diagonal, the corners of an alignment that vouches for
// the flow and of the flow may lie.
constexpr double kAgreement = 0.01;

cv::Point2d centre(const Quad& q) {
  return 0.25 * (q[0] + q[1] + q[2] + q[3]);
}

}  // namespace

TargetTracker::TargetTracker(std::shared_ptr<const DatabaseContent> content, int target,
                             const cv::Matx33d& homography, int support, bool covered,
                             std::uint64_t shown, int failedChecks)
    : content_(std::move(content)),
      target_(target),
      homography_(homography),
      support_(support),
      covered_(covered),
      shown_(covered ? shown : 0),
      failedChecks_(failedChecks) {}

const TargetData& TargetTracker::target() const {
  return content_->targets[target_];
}

Quad TargetTracker::outline() const {
  return project(homography_, referenceOutline(target()));
}

bool TargetTracker::shows(const FramePyramid& current, const cv::Matx33d& h, double share) {
  const TargetData& t = target();
  const auto verdict = TargetVerifier::check(t, current, h, share);
  const bool seen = verdict.accepted ||
                    (covered_ && TargetVerifier::acceptedAt(verdict, Detector::kPartialShare) &&
                     TargetVerifier::showsOppositeEdges(t, current, h));
  // The flow keeps to the cells clear of the cover, or to all that match where those are few.
  if (seen && covered_)
    shown_ = std::popcount(verdict.clearCells) >= kFewestClearCells ? verdict.clearCells
                                                                    : verdict.matchedCells;
  return seen;
}

// Trust the reference over the flow unless it explains far fewer points (a frame so blurred that
// alignment fails where flow still holds). Something held in front of the print moves with it
// and keeps its flow points, while only the uncovered part lines up with the reference (and some
// of it blurred or in shadow): a quarter of the flow's support is enough.
bool TargetTracker::confirms(const Alignment& anchored, const Alignment& flow) {
  return anchored.inliers * 4 >= flow.inliers && anchored.inliers >= kConfidentSupport;
}

// A print half covered by something moving with it keeps nearly all its flow points, while
// only its uncovered half lines up with the reference, and of that half only the textured
// parts: the alignment then explains far fewer points than the flow, yet where it puts the
// print is where the flow does, and that is all the reference is asked to vouch for.
bool TargetTracker::agrees(const Alignment& anchored, const Alignment& flow) const {
  if (anchored.inliers < kConfidentSupport) return false;
  const Quad a = project(anchored.homography, referenceOutline(target()));
  const Quad f = project(flow.homography, referenceOutline(target()));
  // Corners are extrapolated from the part that lined up, so the tolerance grows with the print.
  return farthestCorner(a, f) <=
         std::max(kFirmCorrection, kAgreement * std::hypot(f[2].x - f[0].x, f[2].y - f[0].y));
}

bool TargetTracker::follow(const FramePyramid& previous, const FramePyramid& current,
                           int anchorInterval) {
  const TargetData& t = target();
  // Lined up firmly with its reference where its motion so far puts it, a print needs no flow
  // this frame: the pose would be the alignment's anyway, and the flow costs as much again.
  // Where that fails (a cover, a jolt) the flow is followed as usual, for a few frames.
  if (anchorInterval == 1 && moving_ && unanchored_ == 0 && lastMotion_ < kSmearingMotion &&
      frames_ >= nextFirmTry_) {
    if (const auto firm = lineUpWhereExpected(current))
      return take(*firm, current,
                  centre(project(firm->homography, referenceOutline(t))) - centre(outline()),
                  false);
    nextFirmTry_ = frames_ + kFirmRetry;
  }
  auto flow = followFlow(t, previous, current, homography_, moving_ ? &before_ : nullptr, 1.0,
                         false, shown_);
  // Flow that fails right after a find, or when the target sets off, may only need to look
  // further; flow that kept few of its points may have looked where the motion so far would
  // have taken the print, when it turned back.
  if (!flow || flow->inliers * 4 < flow->tried)
    if (auto further = followFlow(t, previous, current, homography_, nullptr, 1.0, true, shown_);
        further && (!flow || further->inliers > flow->inliers))
      flow = further;
  if (!flow) return false;
  Alignment best = *flow;
  const cv::Point2d moved =
      centre(project(flow->homography, referenceOutline(t))) - centre(outline());
  std::optional<Alignment> withheld;  // a shaky anchor, for when the flow fails its check
  if (anchorInterval > 0 && (frames_ + 1) % anchorInterval == 0) {
    // Moving fast, the flow's guess may be further off than one level of alignment reaches.
    const bool fast = std::hypot(moved.x, moved.y) > kFastMotion;
    auto anchored = alignToReference(t, current, flow->homography, fast ? 2 : 1, moved);
    // On a frame smeared by motion, a reference that lines up with under half of its points
    // may be lined up with part of the smear: the flow between two smeared frames holds better.
    const bool shaky = std::hypot(moved.x, moved.y) > kSmearingMotion && anchored &&
                       anchored->inliers * 2 < anchored->tried;
    // Lined up from two levels up, on a fast-moving print, an alignment by under half of the
    // flow's points may have settled a level's pixel or more off: the flow holds better then.
    const bool coarse = fast && anchored && anchored->inliers * 2 < flow->inliers;
    if (covered_) {
      // Covered across its middle, a print lines up with its reference by the few points of the
      // part that shows, poorly spread, and may be pulled far off by them: it only vouches for
      // the flow. Lined up by the points of the part that shows, it sets the flow right where
      // it stays close by, or where most of them line up (the flow creeps along a cover's
      // edges, and goes with a cover that slides over the part it followed).
      const auto shown =
          anchored && !shaky && !coarse
              ? alignToReference(t, current, flow->homography, fast ? 2 : 1, moved, shown_)
              : std::nullopt;
      if (shown && shown->inliers >= kConfidentSupport &&
          (shown->inliers >= kFirmShare * shown->tried ||
           farthestCorner(project(shown->homography, referenceOutline(t)),
                          project(flow->homography, referenceOutline(t))) <= kFirmCorrection)) {
        best = *shown;
        unanchored_ = 0;
      } else if (anchored && !shaky && !coarse && agrees(*anchored, *flow)) {
        unanchored_ = 0;
      } else {
        ++unanchored_;
      }
    } else if (anchored && !shaky && !coarse && confirms(*anchored, *flow)) {
      best = *anchored;
      unanchored_ = 0;
    } else if (anchored && !shaky && !coarse && agrees(*anchored, *flow)) {
      // Lined up by too few of its points to pin the corners down, the reference still vouches
      // for the flow, which holds more of them: the flow's pose stands.
      unanchored_ = 0;
    } else {
      if (anchored && shaky && confirms(*anchored, *flow) && flow->inliers * 4 >= flow->tried)
        withheld = anchored;
      ++unanchored_;
    }
  }
  // Something sliding over the print drags flow points along with it, so the flow may fail its
  // check while the uncovered half still lines up with the reference: that half is taken then,
  // where the flow itself held (flow that lost nearly all its points is a smear, not a cover).
  bool checked = false;  // the flow's pose has passed the full check this frame
  if (withheld) {
    checked = shows(current, best.homography, TargetVerifier::kMinShare);
    if (!checked && shows(current, withheld->homography, TargetVerifier::kHeldShare)) {
      best = *withheld;
      unanchored_ = 0;
    }
  }
  // Flow that kept nearly all of its points on a print lined up a few frames ago is still on
  // it, half covered perhaps by something moving with it: it is checked as a held print is.
  // (Covered, the reference seldom lines up well enough to vouch for it, and the checks that
  // take what the cover leaves stand in for that.)
  const bool held =
      flow->inliers >= kHeldFlowShare * flow->tried && (covered_ || unanchored_ <= kDoubtfulAfter);
  return take(best, current, moved, checked, held);
}

// Where the motion so far puts the print, lined up with its reference by most of its points:
// nothing for the flow to add, since the pose would be the alignment's anyway.
std::optional<Alignment> TargetTracker::lineUpWhereExpected(const FramePyramid& current) const {
  const TargetData& t = target();
  const cv::Matx33d expected = homography_ * before_.inv() * homography_;
  const Quad there = project(expected, referenceOutline(t));
  const cv::Point2d step = centre(there) - centre(outline());
  if (std::hypot(step.x, step.y) >= kSmearingMotion) return std::nullopt;
  auto anchored = alignToReference(t, current, expected, 1, step);
  if (!anchored || anchored->inliers < kConfidentSupport ||
      anchored->inliers < kFirmShare * anchored->tried)
    return std::nullopt;
  // The motion kept on as it went, give or take: a print that set off, stopped or turned is
  // better followed by the flow, which looks further.
  if (farthestCorner(there, project(anchored->homography, referenceOutline(t))) > kFirmCorrection)
    return std::nullopt;
  return anchored;
}

bool TargetTracker::take(const Alignment& best, const FramePyramid& current, cv::Point2d moved,
                         bool checked, bool held) {
  const TargetData& t = target();
  if (!plausible(project(best.homography, referenceOutline(t)), kMinArea)) return false;
  before_ = homography_;
  moving_ = true;
  lastMotion_ = std::hypot(moved.x, moved.y);
  homography_ = best.homography;
  support_ = best.inliers;
  ++frames_;
  // Aligned to its reference, the target is checked now and then and let go after two failed
  // checks in a row (one can be a blurred frame). Carried by flow alone, or moving fast, it is
  // checked at once and let go on the first failure: flow that lost its target slides onto
  // whatever is there, and keeps few of its points doing so (`held`: it kept nearly all).
  // A print found covered shows so little of itself that one frame can fail (the cover's edge
  // over a strip, a blur) while the flow keeps all its points: two failures in a row lose it.
  if (unanchored_ > 0 || std::hypot(moved.x, moved.y) > kFastMotion) {
    if (checked || shows(current, homography_,
                         held ? TargetVerifier::kHeldShare : TargetVerifier::kMinShare)) {
      if (covered_) failedChecks_ = 0;
    } else if (!covered_ || !held || ++failedChecks_ >= kFailedChecksToLose) {
      return false;
    }
  } else if (frames_ % kVerifyInterval == 0) {
    // Lined up with its reference this frame: the cells that disagree are covered, not wrong.
    if (shows(current, homography_, TargetVerifier::kHeldShare))
      failedChecks_ = 0;
    else if (++failedChecks_ >= kFailedChecksToLose)
      return false;
  }
  return true;
}

// The state rule, for a target the tracker holds this frame:
//   2 Detected         the frame it was found in (after a search, not carried from the last
//                      frame), whatever else holds;
//   1 Limited          fewer than kConfidentSupport points agree on its homography, so the pose
//                      may be off;
//   4 ExtendedTracked  part of the target lies outside the frame (a corner more than a pixel
//                      beyond an edge) and the visible points carry the pose;
//   3 Tracked          otherwise: wholly in view with good support.
// A target the tracker does not hold is 0 NoPose: never found, lost by flow or alignment, or
// refused by the periodic verification.
TrackingState TargetTracker::state(cv::Size frame, bool fresh) const {
  if (fresh) return TrackingState::Detected;
  if (support_ < kConfidentSupport) return TrackingState::Limited;
  if (!inside(outline(), frame, 1.0)) return TrackingState::ExtendedTracked;
  return TrackingState::Tracked;
}

}  // namespace ovrenta
