#include "platform/tracking/TargetVerifier.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/Geometry.h"

namespace ovrenta {

namespace {

constexpr int kSide = 120;           // longer side of the comparison image
constexpr double kMinCellStd = 6.0;  // flatter reference cells say nothing either way
constexpr double kMinCorrelation = 0.5;
constexpr int kMinCells = 5;

}  // namespace

TargetVerifier::Verdict TargetVerifier::check(const TargetData& target, const FramePyramid& frame,
                                              const cv::Matx33d& h, double minShare) {
  Verdict v;
  const double shrink = double(kSide) / std::max(target.reference.cols, target.reference.rows);
  const cv::Size small(
      std::max(kGrid, static_cast<int>(std::lround(target.reference.cols * shrink))),
      std::max(kGrid, static_cast<int>(std::lround(target.reference.rows * shrink))));
  cv::Mat reference;
  cv::resize(target.reference.mat(), reference, small, 0, 0, cv::INTER_AREA);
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
  const cv::Matx33d map = pyramidScale(level) * h * up;
  cv::Mat seen;
  cv::warpPerspective(image, seen, cv::Mat(map), small, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar(0));

  const double cw = double(small.width) / kGrid, ch = double(small.height) / kGrid;
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx) {
      const cv::Rect cell(static_cast<int>(gx * cw), static_cast<int>(gy * ch),
                          static_cast<int>((gx + 1) * cw) - static_cast<int>(gx * cw),
                          static_cast<int>((gy + 1) * ch) - static_cast<int>(gy * ch));
      bool inFrame = true;
      for (const cv::Point2d c :
           {cv::Point2d(cell.x, cell.y), cv::Point2d(cell.br().x, cell.y),
            cv::Point2d(cell.br().x, cell.br().y), cv::Point2d(cell.x, cell.br().y)}) {
        const cv::Vec3d p = map * cv::Vec3d(c.x, c.y, 1);
        const double x = p[0] / p[2], y = p[1] / p[2];
        inFrame =
            inFrame && p[2] > 0 && x >= 0 && y >= 0 && x <= image.cols - 1 && y <= image.rows - 1;
      }
      cv::Scalar mr, sr, ms, ss;
      cv::meanStdDev(reference(cell), mr, sr);
      if (sr[0] < kMinCellStd) continue;
      ++v.textured;
      if (!inFrame) continue;
      ++v.cells;
      cv::meanStdDev(seen(cell), ms, ss);
      if (ss[0] < 2.0) continue;
      cv::Mat a, b;
      reference(cell).convertTo(a, CV_32F, 1.0, -mr[0]);
      seen(cell).convertTo(b, CV_32F, 1.0, -ms[0]);
      const double correlation = a.dot(b) / (cell.area() * sr[0] * ss[0]);
      if (correlation >= kMinCorrelation) {
        ++v.matched;
        v.matchedCells |= std::uint64_t{1} << (gy * kGrid + gx);
      }
    }
  v.accepted = v.cells >= kMinCells && v.matched >= minShare * v.cells;
  return v;
}

}  // namespace ovrenta
