#pragma once

#include <optional>

#include "platform/tracking/CameraIntrinsics.h"
#include "platform/tracking/Geometry.h"
#include "platform/tracking/Pose.h"

namespace ovrenta {

// The 6-degree-of-freedom pose of a flat rectangle of known size from its four corners in the
// frame (pixel-centre coordinates), by the planar perspective-n-point solution.
class PoseEstimator {
 public:
  static std::optional<Pose> estimate(const Quad& corners, double width, double height,
                                      const CameraIntrinsics& camera);
};

}  // namespace ovrenta
