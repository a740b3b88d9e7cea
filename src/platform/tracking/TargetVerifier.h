#pragma once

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
    int cells = 0;    // textured cells of the reference inside the frame
    int matched = 0;  // of those, the ones that look the same in the frame
    bool accepted = false;
  };

  static Verdict check(const TargetData& target, const FramePyramid& frame, const cv::Matx33d& h);

  static constexpr int kGrid = 6;
};

}  // namespace ovrenta
