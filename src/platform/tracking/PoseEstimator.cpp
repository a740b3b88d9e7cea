/*
 * Recovers a rectangle's pose by pairing its four model corners with their pixels and solving for
 * rotation and translation.
 */
#include "platform/tracking/PoseEstimator.h"

#include <opencv2/calib3d.hpp>

namespace ovrenta {

std::optional<Pose> PoseEstimator::estimate(const Quad& corners, double width, double height,
                                            const CameraIntrinsics& camera) {
  const double w = width / 2, h = height / 2;
  // Same order as `corners`: top left, top right, bottom right, bottom left, with y down. IPPE
  // needs coplanar points, hence z = 0.
  const std::vector<cv::Point3d> object = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
  std::vector<cv::Point2d> image;
  for (const auto& c : corners)
    image.emplace_back(c.x + 0.5, c.y + 0.5);  // principal point convention
  const cv::Matx33d k(camera.fx, 0, camera.cx, 0, camera.fy, camera.cy, 0, 0, 1);
  cv::Vec3d rvec, tvec;
  try {
    if (!cv::solvePnP(object, image, k, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE))
      return std::nullopt;
  } catch (const cv::Exception&) {
    // OpenCV throws on input it rejects; callers see that as no pose.
    return std::nullopt;
  }
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  return Pose{{tvec[0], tvec[1], tvec[2]}, toQuaternion(r)};
}

}  // namespace ovrenta
