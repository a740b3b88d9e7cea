#include "platform/tracking/Alignment.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/Geometry.h"
#include "platform/tracking/HomographyFit.h"
#include "platform/tracking/OpticalFlow.h"
#include "platform/tracking/TargetVerifier.h"

namespace ovrenta {

namespace {

constexpr int kMinPoints = 8;
// Smears measured in the frame, in pixels of level 0.
constexpr int kShortestSmear = 4;
constexpr int kLongestSmear = 64;
// Lines shorter than this, in pixels, hold too few cycles to tell a smear's length by.
constexpr double kShortestLine = 32.0;

// The halving of a reference nearest a size `scale` times its own (0 from the full size up).
int halvingsFor(double scale) {
  return scale < 1.0 ? std::min(ReferenceImage::kMaxHalvings,
                                static_cast<int>(std::lround(std::log2(1.0 / scale))))
                     : 0;
}

// Whether reference point `r` lies in one of the verifier's `cells` (all of them when 0).
bool inCells(const TargetData& target, const cv::Point2f& r, std::uint64_t cells) {
  const int grid = TargetVerifier::kGrid;
  const int gx = std::clamp(static_cast<int>(r.x * grid / target.reference.cols), 0, grid - 1);
  const int gy = std::clamp(static_cast<int>(r.y * grid / target.reference.rows), 0, grid - 1);
  return cells == 0 || (cells >> (gy * grid + gx) & 1) != 0;
}

// The verifier's `cells` where `toImage` (reference pixels to an image's) puts them, 255 on an
// image of `size`.
cv::Mat cellsMask(const TargetData& target, const cv::Matx33d& toImage, cv::Size size,
                  std::uint64_t cells) {
  const int grid = TargetVerifier::kGrid;
  const float cw = float(target.reference.cols) / grid, ch = float(target.reference.rows) / grid;
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  for (int i = 0; i < grid * grid; ++i) {
    if (!(cells >> i & 1)) continue;
    const float x = cw * (i % grid), y = ch * (i / grid);
    std::vector<cv::Point> corners;
    for (const auto& c : project(
             toImage, std::vector<cv::Point2f>{{x, y}, {x + cw, y}, {x + cw, y + ch}, {x, y + ch}}))
      corners.emplace_back(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)));
    cv::fillConvexPoly(mask, corners, cv::Scalar(255));
  }
  return mask;
}

std::optional<Alignment> fit(const std::vector<cv::Point2f>& from,
                             const std::vector<cv::Point2f>& to, double threshold,
                             Model model = Model::Perspective) {
  if (static_cast<int>(from.size()) < kMinPoints) return std::nullopt;
  if (model == Model::Affine) {
    std::vector<unsigned char> inliers;
    const cv::Mat m = cv::estimateAffine2D(from, to, inliers, cv::RANSAC, threshold);
    const int count = static_cast<int>(std::count(inliers.begin(), inliers.end(), 1));
    if (m.empty() || count < kMinPoints) return std::nullopt;
    return Alignment{fromAffine(m), count, static_cast<int>(from.size())};
  }
  const auto h = fitHomography(from, to, threshold);
  if (!h || h->count < kMinPoints) return std::nullopt;
  return Alignment{h->homography, h->count, static_cast<int>(from.size())};
}

}  // namespace

std::optional<Alignment> followFlow(const TargetData& target, const FramePyramid& previous,
                                    const FramePyramid& current, const cv::Matx33d& before,
                                    const cv::Matx33d* earlier, double steps, bool deep,
                                    std::uint64_t cells) {
  const cv::Size size = previous.size();
  const auto projected = project(before, target.trackPoints);
  const auto older = earlier ? project(*earlier, target.trackPoints) : projected;
  std::vector<cv::Point2f> from, ref, to;
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const auto& p = projected[i];
    if (!inCells(target, target.trackPoints[i], cells)) continue;
    if (p.x >= 2 && p.y >= 2 && p.x < size.width - 3 && p.y < size.height - 3) {
      from.push_back(p);
      ref.push_back(target.trackPoints[i]);
      to.push_back(p + static_cast<float>(steps) * (p - older[i]));
    }
  }
  if (static_cast<int>(from.size()) < kMinPoints)
    return cells != 0 ? followFlow(target, previous, current, before, earlier, steps, deep)
                      : std::nullopt;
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
  return fit(goodRef, good, cells != 0 ? 1.0 : 3.0);
}

namespace {

// The reference warped into the frame at a pyramid level near its size there, brightness and
// contrast matched to the frame's inside the target.
struct WarpedReference {
  int level = 0;
  cv::Rect roi;         // in the level's pixels
  cv::Matx33d toRoi;    // reference pixels to roi pixels
  cv::Mat warped;       // roi-sized
  cv::Mat mask;         // the target's outline in the roi
  cv::Mat seen;         // the frame's roi
  double travel = 0;    // the motion, in the level's pixels
  cv::Point2d along;    // its direction
};

// `maxSide`, when given, is how many pixels the target may span at the level chosen (across
// the square of its area): coarser levels are taken until it fits.
std::optional<WarpedReference> warpReference(const TargetData& target, const FramePyramid& frame,
                                             const cv::Matx33d& guess, cv::Point2d motion,
                                             double maxSide = 0, std::uint64_t cells = 0) {
  WarpedReference w;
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
  const double side = std::sqrt(std::abs(area(quad)));
  while (maxSide > 0 && level + 1 < static_cast<int>(frame.levels.size()) &&
         side / (1 << level) > maxSide)
    ++level;
  w.level = level;
  w.travel = travel / (1 << level);
  if (travel > 0) w.along = motion * (1.0 / travel);
  const cv::Mat& image = frame.levels[level];
  const cv::Matx33d h = pyramidScale(level) * guess;
  const Quad q = project(h, referenceOutline(target));
  std::vector<cv::Point> outline;
  for (const auto& p : q)
    outline.emplace_back(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
  w.roi = (cv::boundingRect(outline) + cv::Size(2, 2) - cv::Point(1, 1)) &
          cv::Rect(0, 0, image.cols, image.rows);
  if (w.roi.width < 16 || w.roi.height < 16) return std::nullopt;

  const cv::Matx33d shift(1, 0, -w.roi.x, 0, 1, -w.roi.y, 0, 0, 1);
  w.toRoi = shift * h;
  // The target is warped from the reference's halving nearest its size at this level, so the
  // warp neither skips over texture nor blurs it much.
  const double atLevel = scale / (1 << level);
  const int halvings = halvingsFor(atLevel);
  cv::warpPerspective(target.reference.halved(halvings), w.warped,
                      cv::Mat(w.toRoi * levelScale(halvings).inv()), w.roi.size(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  w.seen = image(w.roi);
  // Match brightness and contrast inside the target so flow compares shapes, not lighting.
  w.mask = cv::Mat::zeros(w.roi.size(), CV_8UC1);
  std::vector<cv::Point> local;
  for (const auto& p : outline) local.push_back(p - w.roi.tl());
  cv::fillConvexPoly(w.mask, local, cv::Scalar(255));
  // Only over the part that shows, where some of the print is covered: the cover's brightness
  // says nothing of the print's.
  const cv::Mat matched =
      cells != 0 ? cv::Mat(cellsMask(target, w.toRoi, w.roi.size(), cells) & w.mask) : w.mask;
  cv::Scalar mw, sw, mf, sf;
  cv::meanStdDev(w.warped, mw, sw, matched);
  cv::meanStdDev(w.seen, mf, sf, matched);
  if (sw[0] > 1 && sf[0] > 1) {
    const double gain = sf[0] / sw[0];
    w.warped.convertTo(w.warped, -1, gain, mf[0] - gain * mw[0]);
  }
  return w;
}

// The warped reference smeared along the motion over `share` of it, as an exposure that long
// smears the frame; nothing when that is under three pixels.
std::optional<cv::Mat> smeared(const WarpedReference& w, double share) {
  const int length = std::min(61, static_cast<int>(share * w.travel) | 1);
  if (length < 3) return std::nullopt;
  cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
  const cv::Point2d c(length / 2, length / 2);
  cv::line(kernel, c - w.along * (length / 2.0), c + w.along * (length / 2.0), cv::Scalar(1), 1,
           cv::LINE_AA);
  kernel /= cv::sum(kernel)[0];
  cv::Mat out;
  cv::filter2D(w.warped, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  return out;
}

// Pixels of motion, at the level lined up at, from which the smeared reference is tried too.
constexpr double kSmearFrom = 3.0;
constexpr double kDenseSide = 200.0;
// Passes of the correlation, each about 2 ms on a print kDenseSide across. From a line-up's
// pose it has settled well before this many (twice as many gave the same corners to a
// thousandth of a pixel over the bench's real-photo sequences), and every pass delays a find.
constexpr int kDenseIterations = 20;

}  // namespace

std::optional<Alignment> alignToReference(const TargetData& target, const FramePyramid& frame,
                                          const cv::Matx33d& guess, int flowLevels,
                                          cv::Point2d motion, std::uint64_t cells, Model model,
                                          std::span<const double> shares) {
  const auto w = warpReference(target, frame, guess, motion, 0, cells);
  if (!w) return std::nullopt;
  const int level = w->level;
  const cv::Rect roi = w->roi;
  const auto projected = project(w->toRoi, target.trackPoints);
  std::vector<cv::Point2f> from, ref;
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const auto& p = projected[i];
    if (p.x >= 4 && p.y >= 4 && p.x < roi.width - 5 && p.y < roi.height - 5 &&
        inCells(target, target.trackPoints[i], cells)) {
      from.push_back(p);
      ref.push_back(target.trackPoints[i]);
    }
  }
  if (static_cast<int>(from.size()) < kMinPoints) return std::nullopt;
  const cv::Matx33d back = pyramidScale(level).inv();
  auto align = [&](const cv::Mat& templ) -> std::optional<Alignment> {
    std::vector<cv::Point2f> to = from;
    std::vector<unsigned char> status;
    std::vector<float> error;
    opticalFlow::calcOpticalFlowPyrLK(
        templ, w->seen, from, to, status, error, cv::Size(15, 15), flowLevels,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
        cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> good, goodRef;
    for (std::size_t i = 0; i < to.size(); ++i) {
      if (!status[i]) continue;
      const cv::Vec3d v = back * cv::Vec3d(to[i].x + roi.x, to[i].y + roi.y, 1.0);
      good.emplace_back(static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2]));
      goodRef.push_back(ref[i]);
    }
    return fit(goodRef, good, 1.5 * (1 << level), model);
  };
  std::optional<Alignment> best;
  for (const double share : shares) {
    std::optional<Alignment> tried;
    if (share == 0)
      tried = align(w->warped);
    else if (w->travel < kSmearFrom)
      continue;
    else if (const auto templ = smeared(*w, share))
      tried = align(*templ);
    if (tried && (!best || tried->inliers > best->inliers)) {
      best = tried;
      best->smear = share;
    }
  }
  return best;
}

namespace {

// The normalised correlation of two pictures of one size over the pixels `mask` keeps.
double maskedCorrelation(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Scalar meanA, deviationA, meanB, deviationB;
  cv::meanStdDev(a, meanA, deviationA, mask);
  cv::meanStdDev(b, meanB, deviationB, mask);
  if (deviationA[0] <= 0 || deviationB[0] <= 0) return -1;
  cv::Mat da, db, product;
  a.convertTo(da, CV_32F, 1.0, -meanA[0]);
  b.convertTo(db, CV_32F, 1.0, -meanB[0]);
  cv::multiply(da, db, product);
  return cv::mean(product, mask)[0] / (deviationA[0] * deviationB[0]);
}

}  // namespace

std::optional<DenseAlignment> alignDensely(const TargetData& target, const FramePyramid& frame,
                                           const cv::Matx33d& guess, cv::Point2d motion) {
  // Correlation over every pixel costs by the pixel: a target a couple of hundred pixels
  // across has shading and edges enough, and fixes its corners to a fraction of a level-0 pixel.
  const auto w = warpReference(target, frame, guess, motion, kDenseSide);
  if (!w) return std::nullopt;
  std::vector<cv::Mat> templates{w->warped};
  if (w->travel >= kSmearFrom)
    for (const double share : kSmearShares)
      if (auto templ = smeared(*w, share)) templates.push_back(std::move(*templ));
  // The frame around the guess, with room for the warp to move in: read beyond it, the frame
  // would count as black, which a dark print lines up with as well as with itself.
  const cv::Mat& image = frame.levels[w->level];
  const int margin = 8 + static_cast<int>(std::ceil(w->travel));
  const cv::Rect around =
      (w->roi - cv::Point(margin, margin) + cv::Size(2 * margin, 2 * margin)) &
      cv::Rect(0, 0, image.cols, image.rows);
  const cv::Mat input = image(around);
  // The pixels compared are those of the frame well inside the guessed outline: the reference
  // warped beyond its edges is only its border repeated, and at the edges (smeared over the
  // motion) the frame mixes in what lies around the print.
  cv::Mat inside = cv::Mat::zeros(around.size(), CV_8UC1);
  const int edge = 3 + static_cast<int>(std::ceil(w->travel));
  cv::erode(w->mask, inside(w->roi - around.tl()),
            cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * edge + 1, 2 * edge + 1)));
  // Each pass of the correlation costs about as much as the last: only the template (plain or
  // smeared) that matches the frame best where the guess puts it is refined.
  const cv::Rect at = w->roi - around.tl();
  const cv::Mat* templ = &templates.front();
  double bestStart = -2;
  if (templates.size() > 1)
    for (const cv::Mat& candidate : templates)
      if (const double c = maskedCorrelation(candidate, input(at), inside(at)); c > bestStart)
        bestStart = c, templ = &candidate;
  cv::Mat warp =
      (cv::Mat_<float>(3, 3) << 1, 0, w->roi.x - around.x, 0, 1, w->roi.y - around.y, 0, 0, 1);
  double correlation = -1;
  try {
    correlation = opticalFlow::findTransformECC(
        *templ, input, warp, cv::MOTION_HOMOGRAPHY,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, kDenseIterations, 1e-4),
        inside, 3);
  } catch (const cv::Exception&) {
    return std::nullopt;  // no convergence from this start
  }
  // Template pixels are roi pixels of the guess; the warp takes them to where the frame shows
  // them, in pixels of `around`.
  const cv::Matx33d shift(1, 0, -around.x, 0, 1, -around.y, 0, 0, 1);
  const cv::Matx33d h = pyramidScale(w->level).inv() * shift.inv() * cv::Matx33d(warp) * w->toRoi;
  return DenseAlignment{h * (1.0 / h(2, 2)), correlation};
}

int smearLength(const cv::Mat& frame, const TargetData& data, const cv::Matx33d& homography,
                cv::Point2d along) {
  // Lines over the middle three fifths of the print, sampled about a pixel apart or less; the
  // reference's reach further on each side, for smearing.
  constexpr int kLine = 128, kLines = 32;
  const Quad quad = project(homography, referenceOutline(data));
  const double side = std::sqrt(std::abs(area(quad)));
  const double step = 0.6 * side / kLine;
  if (0.6 * side < kShortestLine) return 0;
  const int margin = static_cast<int>(std::ceil(kLongestSmear / step / 2)) + 1;
  const cv::Point2d centre = 0.25 * (quad[0] + quad[1] + quad[2] + quad[3]);
  const cv::Point2d across(-along.y, along.x);
  // The reference read where the features put it, from its halving nearest that size.
  const double scale = side / std::sqrt(double(data.reference.cols) * data.reference.rows);
  const int halvings = halvingsFor(scale);
  const cv::Matx33d back = levelScale(halvings) * homography.inv();
  const int reach = kLine + 2 * margin;
  cv::Mat mapX(kLines, kLine, CV_32F), mapY(kLines, kLine, CV_32F);
  cv::Mat refX(kLines, reach, CV_32F), refY(kLines, reach, CV_32F);
  for (int v = 0; v < kLines; ++v)
    for (int u = -margin; u < kLine + margin; ++u) {
      const cv::Point2d p = centre + along * ((u - kLine / 2) * step) +
                            across * ((v - kLines / 2) * 0.6 * side / kLines);
      if (u >= 0 && u < kLine) {
        mapX.at<float>(v, u) = static_cast<float>(p.x);
        mapY.at<float>(v, u) = static_cast<float>(p.y);
      }
      const cv::Vec3d r = back * cv::Vec3d(p.x, p.y, 1);
      refX.at<float>(v, u + margin) = static_cast<float>(r[0] / r[2]);
      refY.at<float>(v, u + margin) = static_cast<float>(r[1] / r[2]);
    }
  cv::Mat seenLines, printLines;
  cv::remap(frame, seenLines, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(data.reference.halved(halvings), printLines, refX, refY, cv::INTER_LINEAR,
            cv::BORDER_REPLICATE);
  seenLines.convertTo(seenLines, CV_32F);
  printLines.convertTo(printLines, CV_32F);
  cv::Mat window(1, kLine, CV_32F);
  for (int u = 0; u < kLine; ++u)
    window.at<float>(0, u) = static_cast<float>(0.5 - 0.5 * std::cos(2 * CV_PI * u / (kLine - 1)));
  // The logarithm of the power along the lines, averaged over them, at the lower quarter of the
  // frequencies, where a smear takes power away.
  constexpr int kFirst = 1, kLast = kLine / 4;
  auto logPower = [&](cv::Mat lines) {
    for (int v = 0; v < kLines; ++v) {
      cv::Mat row = lines.row(v);
      row -= cv::mean(row)[0];
      cv::multiply(row, window, row);
    }
    cv::Mat spectrum, power;
    cv::dft(lines, spectrum, cv::DFT_ROWS | cv::DFT_COMPLEX_OUTPUT);
    std::vector<cv::Mat> parts;
    cv::split(spectrum, parts);
    cv::magnitude(parts[0], parts[1], power);
    cv::reduce(power.mul(power), power, 0, cv::REDUCE_AVG);
    std::vector<double> out;
    for (int k = kFirst; k <= kLast; ++k) out.push_back(std::log(power.at<float>(0, k) + 1e-3));
    return out;
  };
  const std::vector<double> seen = logPower(seenLines);
  // The reference smeared over each length in turn, read and windowed as the frame was: the one
  // whose spectrum differs from the frame's least, but for a constant (the gain), is taken.
  double best = 0;
  int length = 0;
  for (int l = kShortestSmear; l <= kLongestSmear; ++l) {
    const double n = l / step;  // in samples
    const int half = static_cast<int>(std::ceil(n / 2));
    cv::Mat kernel(1, 2 * half + 1, CV_32F);
    for (int x = -half; x <= half; ++x)
      kernel.at<float>(0, x + half) =
          static_cast<float>(std::clamp(n / 2 + 0.5 - std::abs(x), 0.0, 1.0));
    kernel /= cv::sum(kernel)[0];
    cv::Mat smeared;
    cv::filter2D(printLines, smeared, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    const std::vector<double> model = logPower(smeared(cv::Rect(margin, 0, kLine, kLines)).clone());
    std::vector<double> residual(seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) residual[i] = seen[i] - model[i];
    cv::Scalar mean, deviation;
    cv::meanStdDev(residual, mean, deviation);
    if (length == 0 || deviation[0] < best) best = deviation[0], length = l;
  }
  return length;
}

}  // namespace ovrenta
