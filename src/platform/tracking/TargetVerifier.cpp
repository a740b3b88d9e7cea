#include "platform/tracking/TargetVerifier.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/Geometry.h"

namespace ovrenta {

namespace {

constexpr int kSide = 120;           // longer side of the comparison image
constexpr double kMinCellStd = 6.0;  // flatter reference cells say nothing either way
constexpr double kMinCorrelation = 0.5;
constexpr double kClearCorrelation = 0.8;
constexpr int kMinCells = 5;
// The edges are compared at twice the cells' resolution, in strips a fourteenth of the
// print deep: thinner than what shows of a print covered across its middle, yet wide enough
// that a chance likeness of the background does not pass for one.
constexpr int kEdgeSide = 240;
constexpr int kEdgeDepth = 14;
constexpr double kEdgeCorrelation = 0.6;
// How much the edges are softened before they are compared (Gaussian sigma, in pixels of the
// edge comparison): fine points of light or of print, a pixel or two off where a covered print
// is lined up by the part that shows, would otherwise not overlap at all.
constexpr double kEdgeSoftening = 1.0;

// The reference at a small size beside the frame warped back onto it, for comparing parts.
struct Comparison {
  cv::Mat reference, seen;
  // What tells whether a part of the reference is textured: the reference itself, or it as it
  // was before it was softened.
  cv::Mat texture;
  cv::Matx33d map;  // small reference pixels -> pixels of `levelSize`
  cv::Size levelSize;

  Comparison(const TargetData& target, const FramePyramid& frame, const cv::Matx33d& h, int side) {
    const double shrink = double(side) / std::max(target.reference.cols, target.reference.rows);
    const cv::Size small(std::max(TargetVerifier::kGrid,
                                  static_cast<int>(std::lround(target.reference.cols * shrink))),
                         std::max(TargetVerifier::kGrid,
                                  static_cast<int>(std::lround(target.reference.rows * shrink))));
    cv::resize(target.reference.mat(), reference, small, 0, 0, cv::INTER_AREA);
    texture = reference;
    // Small image pixel -> reference pixel -> frame pixel at a level near the small image's scale.
    const double sx = double(target.reference.cols) / small.width;
    const double sy = double(target.reference.rows) / small.height;
    const cv::Matx33d up(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
    const Quad quad = project(h, referenceOutline(target));
    const double onScreen = std::sqrt(std::abs(area(quad)) / (double(small.width) * small.height));
    int level = 0;
    while (level + 1 < static_cast<int>(frame.levels.size()) && onScreen >= double(2 << level))
      ++level;
    const cv::Mat& image = frame.levels[level];
    levelSize = image.size();
    map = pyramidScale(level) * h * up;
    cv::warpPerspective(image, seen, cv::Mat(map), small, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
  }

  bool inFrame(const cv::Rect& r) const {
    for (const cv::Point2d c : {cv::Point2d(r.x, r.y), cv::Point2d(r.br().x, r.y),
                                cv::Point2d(r.br().x, r.br().y), cv::Point2d(r.x, r.br().y)}) {
      const cv::Vec3d p = map * cv::Vec3d(c.x, c.y, 1);
      const double x = p[0] / p[2], y = p[1] / p[2];
      if (p[2] <= 0 || x < 0 || y < 0 || x > levelSize.width - 1 || y > levelSize.height - 1)
        return false;
    }
    return true;
  }

  // Whether the reference is textured over `whole`, then whether that part lies in the frame,
  // and how well the frame shows it there over `r`, a part of `whole` (0 outside the frame, or
  // where the frame is flat).
  struct Part {
    bool textured = false;
    bool inFrame = false;
    double correlation = 0;
    bool matches() const { return correlation >= kMinCorrelation; }
  };
  Part compare(const cv::Rect& whole, const cv::Rect& r) const {
    cv::Scalar mr, sr, ms, ss;
    cv::meanStdDev(texture(whole), mr, sr);
    if (sr[0] < kMinCellStd) return {};
    if (!inFrame(whole)) return {true, false, 0};
    cv::meanStdDev(reference(r), mr, sr);
    cv::meanStdDev(seen(r), ms, ss);
    if (ss[0] < 2.0 || sr[0] <= 0) return {true, true, 0};
    cv::Mat a, b;
    reference(r).convertTo(a, CV_32F, 1.0, -mr[0]);
    seen(r).convertTo(b, CV_32F, 1.0, -ms[0]);
    return {true, true, a.dot(b) / (r.area() * sr[0] * ss[0])};
  }
};

}  // namespace

TargetVerifier::Verdict TargetVerifier::check(const TargetData& target, const FramePyramid& frame,
                                              const cv::Matx33d& h, double minShare) {
  Verdict v;
  const Comparison c(target, frame, h, kSide);
  const cv::Size small = c.reference.size();
  const double cw = double(small.width) / kGrid, ch = double(small.height) / kGrid;
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx) {
      const cv::Rect cell(static_cast<int>(gx * cw), static_cast<int>(gy * ch),
                          static_cast<int>((gx + 1) * cw) - static_cast<int>(gx * cw),
                          static_cast<int>((gy + 1) * ch) - static_cast<int>(gy * ch));
      // Along the outline, the frame is compared without the print's outermost pixel, which a
      // pose a pixel off fills with what lies beside the print.
      const int left = cell.x + (gx == 0), top = cell.y + (gy == 0);
      const int right = cell.br().x - (gx == kGrid - 1), bottom = cell.br().y - (gy == kGrid - 1);
      const auto part = c.compare(cell, cv::Rect(left, top, right - left, bottom - top));
      if (!part.textured) continue;
      ++v.textured;
      if (!part.inFrame) continue;
      ++v.cells;
      if (part.matches()) {
        ++v.matched;
        v.matchedCells |= std::uint64_t{1} << (gy * kGrid + gx);
      }
      if (part.correlation >= kClearCorrelation)
        v.clearCells |= std::uint64_t{1} << (gy * kGrid + gx);
    }
  v.accepted = acceptedAt(v, minShare);
  return v;
}

bool TargetVerifier::acceptedAt(const Verdict& v, double minShare) {
  return v.cells >= kMinCells && v.matched >= minShare * v.cells;
}

bool TargetVerifier::showsOppositeEdges(const TargetData& target, const FramePyramid& frame,
                                        const cv::Matx33d& h) {
  Comparison c(target, frame, h, kEdgeSide);
  // Softened into pictures of their own: `texture` keeps the sharp reference.
  cv::Mat softReference, softSeen;
  cv::GaussianBlur(c.reference, softReference, cv::Size(0, 0), kEdgeSoftening);
  cv::GaussianBlur(c.seen, softSeen, cv::Size(0, 0), kEdgeSoftening);
  c.reference = softReference;
  c.seen = softSeen;
  const int w = c.reference.cols, ht = c.reference.rows;
  // An edge shows when at least two of its thirds are textured and they correlate well on the
  // whole: one poor third (a flat stretch, a shadow) is outweighed by the others, while an edge
  // that a crop holds only part of is dragged down by the background over the rest.
  auto shows = [&](bool horizontal, bool far) {
    const int length = horizontal ? w : ht;
    const int depth = std::max(2, (horizontal ? ht : w) / kEdgeDepth);
    int textured = 0;
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      const int from = length * i / 3, to = length * (i + 1) / 3;
      // A little inside the outline: a pose a pixel off would bring the background beside
      // the edge into the strip, which outweighs a dim print there.
      const int inset = std::max(1, depth / 4);
      const int at = far ? (horizontal ? ht : w) - depth - inset : inset;
      const cv::Rect r =
          horizontal ? cv::Rect(from, at, to - from, depth) : cv::Rect(at, from, depth, to - from);
      const auto part = c.compare(r, r);
      if (!part.textured) continue;
      ++textured;
      sum += part.correlation;
    }
    return textured >= 2 && sum >= kEdgeCorrelation * textured;
  };
  return (shows(true, false) && shows(true, true)) || (shows(false, false) && shows(false, true));
}

}  // namespace ovrenta
