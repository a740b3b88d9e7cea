#pragma once

#include <bit>
#include <cstdint>

#include <opencv2/core.hpp>

#include "platform/tracking/FramePyramid.h"
#include "platform/tracking/TargetData.h"

namespace ovrenta {

// The last word on whether a homography really shows a target: the frame is warped back onto
// the reference at low resolution and compared cell by cell with normalised cross-correlation,
// which ignores lighting. Matched features alone can agree on a wrong target that shares a
// logo or a background with the right one; its other cells then disagree.
class TargetVerifier {
 public:
  struct Verdict {
    int textured = 0;  // textured cells of the reference
    int cells = 0;     // of those, the ones inside the frame
    int matched = 0;  // of those, the ones that look the same in the frame
    bool accepted = false;  // at least the share asked for matched
    // The matched cells, bit y * kGrid + x: which parts of the print this frame showed.
    std::uint64_t matchedCells = 0;
    // Of those, the ones that look nearly the same: no cover reaches into them.
    std::uint64_t clearCells = 0;
  };

  // `minShare` is the share of textured cells that must match: less leaves more room for a
  // hand over the print, and less certainty that it is this print.
  static Verdict check(const TargetData& target, const FramePyramid& frame, const cv::Matx33d& h,
                       double minShare = kMinShare);
  // Whether `v` would have been accepted at `minShare` instead.
  static bool acceptedAt(const Verdict& v, double minShare);

  // Whether the frame shows two opposite edges of the print whole, top and bottom or left and
  // right: a strip along each edge, in thirds, its textured thirds correlating well on the
  // whole. A crop of the picture smaller than itself cannot, since only the whole picture holds
  // two opposite edges whole; a print covered across its middle does, however little of it the
  // cells find.
  static bool showsOppositeEdges(const TargetData& target, const FramePyramid& frame,
                                 const cv::Matx33d& h);

  static constexpr int kGrid = 6;
  // For a target carried by flow alone: no room for doubt beyond a hand over a third of it, and
  // none for a picture that shares half of itself with another.
  static constexpr double kMinShare = 0.6;
  // For a fresh find, whose features already agreed on it: half of it may be covered, and half
  // of it must be in the frame and match (else a crop of the picture would pass for it).
  static constexpr double kFindShare = 0.5;
  // Barely half of it matching, a find must show this share of its cells nearly the same: a
  // crop of the picture two fifths its width matches the cells it half fills as well, and over
  // a plain background a cell or two by chance, but clearly none of those.
  static constexpr double kClearFindShare = 0.4;
  // (`share`, for a find that needs more of it shown; below kFindShare, for what a cover hides
  // the most of, matching is all that is asked.)
  static bool found(const Verdict& v, double share = kFindShare) {
    return v.accepted && v.matched >= share * v.textured &&
           (share < kFindShare || v.matched >= kMinShare * v.textured ||
            std::popcount(v.clearCells) >= kClearFindShare * v.textured);
  }
  // For a followed target that still lines up with its reference: most of it may be covered.
  static constexpr double kHeldShare = 0.35;
};

}  // namespace ovrenta
