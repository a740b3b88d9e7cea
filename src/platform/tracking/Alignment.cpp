#include "platform/tracking/Alignment.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/Geometry.h"
#include "platform/tracking/HomographyFit.h"
#include "platform/tracking/OpticalFlow.h"

namespace ovrenta {

namespace {

constexpr int kMinPoints = 8;

std::optional<Alignment> fit(const std::vector<cv::Point2f>& from,
                             const std::vector<cv::Point2f>& to, double threshold) {
  if (static_cast<int>(from.size()) < kMinPoints) return std::nullopt;
  const auto h = fitHomography(from, to, threshold);
  if (!h || h->count < kMinPoints) return std::nullopt;
  return Alignment{h->homography, h->count, static_cast<int>(from.size())};
}

}  // namespace

std::optional<Alignment> followFlow(const TargetData& target, const FramePyramid& previous,
                                    const FramePyramid& current, const cv::Matx33d& before,
                                    const cv::Matx33d* earlier, double steps, bool deep) {
  const cv::Size size = previous.size();
  const auto projected = project(before, target.trackPoints);
  const auto older = earlier ? project(*earlier, target.trackPoints) : projected;
  std::vector<cv::Point2f> from, ref, to;
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const auto& p = projected[i];
    if (p.x >= 2 && p.y >= 2 && p.x < size.width - 3 && p.y < size.height - 3) {
      from.push_back(p);
      ref.push_back(target.trackPoints[i]);
      to.push_back(p + static_cast<float>(steps) * (p - older[i]));
    }
  }
  if (static_cast<int>(from.size()) < kMinPoints) return std::nullopt;
  std::vector<unsigned char> status;
  std::vector<float> error;
  const cv::Size window(FramePyramid::kWindow, FramePyramid::kWindow);
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
  if (deep)
    opticalFlow::calcOpticalFlowPyrLK(previous.levels[0], current.levels[0], from, to, status,
                                      error, window, 5, stop, cv::OPTFLOW_USE_INITIAL_FLOW);
  else
    opticalFlow::calcOpticalFlowPyrLK(previous.levels, current.levels, from, to, status, error,
                                      window, FramePyramid::kLevels - 1, stop,
                                      cv::OPTFLOW_USE_INITIAL_FLOW);
  std::vector<cv::Point2f> good, goodRef;
  for (std::size_t i = 0; i < to.size(); ++i)
    if (status[i] && to[i].x >= 0 && to[i].y >= 0 && to[i].x < size.width &&
        to[i].y < size.height) {
      good.push_back(to[i]);
      goodRef.push_back(ref[i]);
    }
  return fit(goodRef, good, 3.0);
}

std::optional<Alignment> alignToReference(const TargetData& target, const FramePyramid& frame,
                                          const cv::Matx33d& guess, int flowLevels,
                                          cv::Point2d motion) {
  const Quad quad = project(guess, referenceOutline(target));
  const double scale =
      std::sqrt(std::abs(area(quad)) / (double(target.reference.cols) * target.reference.rows));
  // The coarsest level at which the target is still at least as large as its reference.
  int level = 0;
  while (level + 1 < static_cast<int>(frame.levels.size()) && scale >= double(2 << level)) ++level;
  // A long motion smear leaves little texture along the motion at full resolution; a coarser
  // level shortens it to what the flow window can work with.
  const double travel = std::hypot(motion.x, motion.y);
  // Not beyond level 2: coarser, the target is too small to line up to a pixel.
  while (level < 2 && level + 1 < static_cast<int>(frame.levels.size()) &&
         travel / (1 << level) > 12.0)
    ++level;
  const cv::Mat& image = frame.levels[level];
  const cv::Matx33d toLevel = levelScale(level);
  const cv::Matx33d h = toLevel * guess;
  const Quad q = project(h, referenceOutline(target));
  std::vector<cv::Point> outline;
  for (const auto& p : q)
    outline.emplace_back(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
  const cv::Rect roi = (cv::boundingRect(outline) + cv::Size(2, 2) - cv::Point(1, 1)) &
                       cv::Rect(0, 0, image.cols, image.rows);
  if (roi.width < 16 || roi.height < 16) return std::nullopt;

  const cv::Matx33d shift(1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
  const cv::Matx33d toRoi = shift * h;
  // The target is warped from the reference's halving nearest its size at this level, so the
  // warp neither skips over texture nor blurs it much.
  const double atLevel = scale / (1 << level);
  const int halvings = atLevel < 1.0 ? std::min(ReferenceImage::kMaxHalvings,
                                                static_cast<int>(std::lround(std::log2(1.0 / atLevel))))
                                     : 0;
  cv::Mat warped;
  cv::warpPerspective(target.reference.halved(halvings), warped,
                      cv::Mat(toRoi * levelScale(halvings).inv()), roi.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  const cv::Mat seen = image(roi);
  // Match brightness and contrast inside the target so flow compares shapes, not lighting.
  cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8UC1);
  std::vector<cv::Point> local;
  for (const auto& p : outline) local.push_back(p - roi.tl());
  cv::fillConvexPoly(mask, local, cv::Scalar(255));
  cv::Scalar mw, sw, mf, sf;
  cv::meanStdDev(warped, mw, sw, mask);
  cv::meanStdDev(seen, mf, sf, mask);
  if (sw[0] > 1 && sf[0] > 1) {
    const double gain = sf[0] / sw[0];
    warped.convertTo(warped, -1, gain, mf[0] - gain * mw[0]);
  }

  const auto projected = project(toRoi, target.trackPoints);
  std::vector<cv::Point2f> from, ref;
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const auto& p = projected[i];
    if (p.x >= 4 && p.y >= 4 && p.x < roi.width - 5 && p.y < roi.height - 5) {
      from.push_back(p);
      ref.push_back(target.trackPoints[i]);
    }
  }
  if (static_cast<int>(from.size()) < kMinPoints) return std::nullopt;
  const cv::Matx33d back = levelScale(level).inv();
  auto align = [&](const cv::Mat& templ) -> std::optional<Alignment> {
    std::vector<cv::Point2f> to = from;
    std::vector<unsigned char> status;
    std::vector<float> error;
    opticalFlow::calcOpticalFlowPyrLK(
        templ, seen, from, to, status, error, cv::Size(15, 15), flowLevels,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
        cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> good, goodRef;
    for (std::size_t i = 0; i < to.size(); ++i) {
      if (!status[i]) continue;
      const cv::Vec3d v = back * cv::Vec3d(to[i].x + roi.x, to[i].y + roi.y, 1.0);
      good.emplace_back(static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2]));
      goodRef.push_back(ref[i]);
    }
    return fit(goodRef, good, 1.5 * (1 << level));
  };
  auto best = align(warped);
  const double moved = std::hypot(motion.x, motion.y) / (1 << level);
  if (moved >= 3.0) {
    const cv::Point2d along = motion * (1.0 / std::hypot(motion.x, motion.y));
    for (const double share : {0.4, 0.8}) {
      const int length = std::min(61, static_cast<int>(share * moved) | 1);
      if (length < 3) continue;
      cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
      const cv::Point2d c(length / 2, length / 2);
      cv::line(kernel, c - along * (length / 2.0), c + along * (length / 2.0), cv::Scalar(1), 1,
               cv::LINE_AA);
      kernel /= cv::sum(kernel)[0];
      cv::Mat smeared;
      cv::filter2D(warped, smeared, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
      auto tried = align(smeared);
      if (tried && (!best || tried->inliers > best->inliers)) best = tried;
    }
  }
  return best;
}

}  // namespace ovrenta
