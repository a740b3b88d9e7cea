/*
 * Plane geometry on quads and homographies for the tracker, in coordinates where a pixel's centre
 * is a whole number and its outer edges lie half a pixel away. An outline taken from a reference
 * image is projected into a frame, and the resulting quad can then be tested for shape, overlap
 * and position. Corner order matters throughout: signs of areas and turns, and corner-by-corner
 * distances, depend on it.
 */
#include "platform/tracking/Geometry.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/TargetData.h"

namespace ovrenta {

// A reference 640 pixels wide runs from -0.5 to 639.5, so the outline spans the full 640 rather
// than the 639 between the outermost centres.
Quad referenceOutline(const TargetData& target) {
  const double w = target.reference.cols - 0.5, h = target.reference.rows - 0.5;
  return {cv::Point2d(-0.5, -0.5), cv::Point2d(w, -0.5), cv::Point2d(w, h), cv::Point2d(-0.5, h)};
}

Quad project(const cv::Matx33d& h, const Quad& q) {
  Quad out;
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3d v = h * cv::Vec3d(q[i].x, q[i].y, 1.0);
    // Dividing by the third coordinate makes the result independent of the scale of h.
    out[i] = cv::Point2d(v[0] / v[2], v[1] / v[2]);
  }
  return out;
}

std::vector<cv::Point2f> project(const cv::Matx33d& h, const std::vector<cv::Point2f>& points) {
  std::vector<cv::Point2f> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const cv::Vec3d v = h * cv::Vec3d(points[i].x, points[i].y, 1.0);
    out[i] = cv::Point2f(static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2]));
  }
  return out;
}

double area(const Quad& q) {
  double a = 0;
  // Shoelace sum: the cross products of successive corners add up to twice the signed area.
  for (int i = 0; i < 4; ++i) a += q[i].cross(q[(i + 1) % 4]);
  return 0.5 * a;  // positive for clockwise in image coordinates (y down)
}

bool plausible(const Quad& q, double minArea) {
  // Written as a negated >= so that a NaN area is refused too. With a positive minArea, a mirrored
  // quad fails here because its area is negative.
  if (!(area(q) >= minArea)) return false;
  double longest = 0, shortest = 1e300;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d a = q[(i + 1) % 4] - q[i];
    const cv::Point2d b = q[(i + 2) % 4] - q[(i + 1) % 4];
    if (a.cross(b) <= 0) return false;  // a reflex or folded corner
    const double side = std::hypot(a.x, a.y);
    longest = std::max(longest, side);
    shortest = std::min(shortest, side);
  }
  // With a longest side of 100 pixels, the shortest must exceed 8.
  return shortest > 0.08 * longest;
}

double overlap(const Quad& a, const Quad& b) {
  std::vector<cv::Point2f> pa, pb, shared;
  for (int i = 0; i < 4; ++i) {
    pa.emplace_back(static_cast<float>(a[i].x), static_cast<float>(a[i].y));
    pb.emplace_back(static_cast<float>(b[i].x), static_cast<float>(b[i].y));
  }
  // The last argument counts a quad lying wholly within the other, so full containment gives 1
  // however much larger the outer one is.
  const double common = cv::intersectConvexConvex(pa, pb, shared, true);
  const double smaller = std::min(std::abs(area(a)), std::abs(area(b)));
  return smaller > 0 ? common / smaller : 0;
}

// A positive margin lets corners stray that far beyond the frame's outer pixel edges; a negative
// one demands they stay that far within.
bool inside(const Quad& q, cv::Size frame, double margin) {
  for (const auto& p : q)
    if (p.x < -0.5 - margin || p.y < -0.5 - margin || p.x > frame.width - 0.5 + margin ||
        p.y > frame.height - 0.5 + margin)
      return false;
  return true;
}

double farthestCorner(const Quad& a, const Quad& b) {
  double farthest = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    farthest = std::max(farthest, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
  return farthest;
}

// m must hold doubles, as at<double> reads the elements without converting them.
cv::Matx33d fromAffine(const cv::Mat& m) {
  return {m.at<double>(0, 0),
          m.at<double>(0, 1),
          m.at<double>(0, 2),
          m.at<double>(1, 0),
          m.at<double>(1, 1),
          m.at<double>(1, 2),
          0,
          0,
          1};
}

cv::Matx33d levelScale(int level) {
  const double s = 1.0 / (1 << level);
  // The offset keeps block centres aligned: at level 1, pixels 0 and 1 have their middle at 0.5,
  // and 0.5 * 0.5 - 0.25 = 0, the centre of the halved pixel.
  return {s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1};
}

cv::Matx33d pyramidScale(int level) {
  const double s = 1.0 / (1 << level);
  return {s, 0, 0, 0, s, 0, 0, 0, 1};
}

Quaternion toQuaternion(const cv::Matx33d& r) {
  Quaternion q;
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  // The branches pick a component that is not near zero to divide by. A half turn about x has
  // diagonal (1, -1, -1) and trace -1, so w is 0; the x branch gets s = 4 and x = 1.
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1.0);
    q = {0.25 / s, (r(2, 1) - r(1, 2)) * s, (r(0, 2) - r(2, 0)) * s, (r(1, 0) - r(0, 1)) * s};
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
    q = {(r(2, 1) - r(1, 2)) / s, 0.25 * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s};
  } else if (r(1, 1) > r(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
    q = {(r(0, 2) - r(2, 0)) / s, (r(0, 1) + r(1, 0)) / s, 0.25 * s, (r(1, 2) + r(2, 1)) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1));
    q = {(r(1, 0) - r(0, 1)) / s, (r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25 * s};
  }
  // Takes out the rounding and any slight departure of r from a pure rotation.
  const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  return {q.w / n, q.x / n, q.y / n, q.z / n};
}

}  // namespace ovrenta
