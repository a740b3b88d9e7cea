#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/tracking/ImagePoint.h"
#include "platform/tracking/Pose.h"

namespace ovrenta {

struct TargetData;

// Inside the tracker points are in OpenCV's convention, the centre of the top-left pixel at
// (0, 0); callers see ImagePoint, whose origin is the frame's corner. These convert.
inline ImagePoint toImagePoint(const cv::Point2d& p) {
  return {p.x + 0.5, p.y + 0.5};
}
inline cv::Point2d fromImagePoint(const ImagePoint& p) {
  return {p.x - 0.5, p.y - 0.5};
}

using Quad = std::array<cv::Point2d, 4>;

// The outline of a reference image: its top-left pixel's outer corner, then clockwise.
Quad referenceOutline(const TargetData& target);
Quad project(const cv::Matx33d& h, const Quad& q);
std::vector<cv::Point2f> project(const cv::Matx33d& h, const std::vector<cv::Point2f>& points);

double area(const Quad& q);
// A quad that can be the image of a flat rectangle: convex, not folded, sides not collapsed.
bool plausible(const Quad& q, double minArea);
// Area shared by two convex quads over the smaller one's area, 0..1.
double overlap(const Quad& a, const Quad& b);
bool inside(const Quad& q, cv::Size frame, double margin);
// The largest distance between corresponding corners of two quads.
double farthestCorner(const Quad& a, const Quad& b);

// A 2x3 affine map (as OpenCV's affine estimators give it) as a homography.
cv::Matx33d fromAffine(const cv::Mat& m);

// Maps pixel-centre coordinates of level 0 to those of a picture halved `level` times by
// averaging each 2x2 block (pixel i of a halving lies over pixels 2i and 2i + 1 below).
cv::Matx33d levelScale(int level);
// The same for a level of a frame's pyramid, made by smoothing and keeping every other pixel
// (pixel i of a level lies over pixel 2i below).
cv::Matx33d pyramidScale(int level);

Quaternion toQuaternion(const cv::Matx33d& r);

}  // namespace ovrenta
