/*
 * Fits a homography to point pairs of which some may be wrong. Both point sets are normalised,
 * then random samples of four pairs are solved exactly and each result is scored on all pairs in
 * pixels. The pairs agreeing with the best sample are fixed at that point, and linear least
 * squares followed by iterative refinement fits the homography to them. Solving happens in
 * normalised coordinates and scoring in pixels, so every homography must be converted before it
 * crosses from one to the other.
 */
#include "platform/tracking/HomographyFit.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ovrenta {

namespace {

using Vec8 = std::array<double, 8>;
using Mat8 = std::array<std::array<double, 8>, 8>;

// Solves a x = b in place by Gaussian elimination with partial pivoting; false when singular.
bool solve8(Mat8& a, Vec8& b) {
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // An absolute limit, which is meaningful because the callers build their systems from
    // normalised coordinates.
    if (std::abs(a[pivot][col]) < 1e-12) return false;
    // Rows of a and b move together to keep each equation intact. Both arguments are overwritten,
    // so a caller that needs its matrix again must pass a copy.
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    const double inv = 1.0 / a[col][col];
    for (int r = col + 1; r < 8; ++r) {
      const double f = a[r][col] * inv;
      if (f == 0) continue;
      for (int c = col; c < 8; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  // Back substitution from the last row: the entries of b beyond r already hold solved unknowns
  // when row r uses them.
  for (int r = 7; r >= 0; --r) {
    double s = b[r];
    for (int c = r + 1; c < 8; ++c) s -= a[r][c] * b[c];
    b[r] = s / a[r][r];
  }
  return true;
}

// Fixing the last element at 1 leaves the eight unknowns that solve8 handles.
cv::Matx33d fromParameters(const Vec8& h) {
  return {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1.0};
}

// Points moved to their centroid and scaled to a mean distance of sqrt(2) from it, which keeps
// the linear systems well conditioned whatever the pixel coordinates.
struct Normalised {
  std::vector<cv::Point2d> points;
  cv::Matx33d transform;  // pixels to normalised
};

// Needs at least one point, since it divides by the count. For the corners of a square from (0, 0)
// to (200, 200), the centroid is (100, 100), the mean distance about 141.4 and s about 0.01, so
// the corners land at plus or minus 1.
Normalised normalise(const std::vector<cv::Point2f>& in) {
  cv::Point2d c(0, 0);
  for (const auto& p : in) c += cv::Point2d(p);
  c *= 1.0 / static_cast<double>(in.size());
  double spread = 0;
  for (const auto& p : in) spread += std::hypot(p.x - c.x, p.y - c.y);
  spread /= static_cast<double>(in.size());
  // Points that all coincide have no spread; they are only shifted, which avoids a division by
  // zero.
  const double s = spread > 1e-12 ? std::sqrt(2.0) / spread : 1.0;
  Normalised n{{}, cv::Matx33d(s, 0, -s * c.x, 0, s, -s * c.y, 0, 0, 1)};
  n.points.reserve(in.size());
  for (const auto& p : in) n.points.emplace_back(s * (p.x - c.x), s * (p.y - c.y));
  return n;
}

// Twice the signed area of triangle abc: the sign tells which way it turns, and zero means the
// points are in line.
double cross(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// A sample a homography of a print can map: no three points in a line on either side, and every
// triangle of them turning the same way on both sides (a print is never seen mirrored).
bool usable(const std::array<int, 4>& s, const std::vector<cv::Point2d>& from,
            const std::vector<cv::Point2d>& to) {
  static constexpr int kTriples[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
  for (const auto& t : kTriples) {
    const double a = cross(from[s[t[0]]], from[s[t[1]]], from[s[t[2]]]);
    const double b = cross(to[s[t[0]]], to[s[t[1]]], to[s[t[2]]]);
    // The areas are in normalised units, so the same limit suits small and large point sets.
    if (std::abs(a) < 1e-6 || std::abs(b) < 1e-6 || (a > 0) != (b > 0)) return false;
  }
  return true;
}

// Adds the two rows of one pair to the normal equations of the h22 = 1 linear system.
void accumulate(Mat8& ata, Vec8& atb, const cv::Point2d& p, const cv::Point2d& q) {
  // Multiplying q.x = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its denominator makes it linear in
  // h, giving the first row; q.y gives the second.
  const double rows[2][8] = {{p.x, p.y, 1, 0, 0, 0, -q.x * p.x, -q.x * p.y},
                             {0, 0, 0, p.x, p.y, 1, -q.y * p.x, -q.y * p.y}};
  const double rhs[2] = {q.x, q.y};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 8; ++i) {
      // Three of the eight entries in each row are zero by construction and would add nothing.
      if (rows[k][i] == 0) continue;
      for (int j = 0; j < 8; ++j) ata[i][j] += rows[k][i] * rows[k][j];
      atb[i] += rows[k][i] * rhs[k];
    }
}

// Four pairs give exactly eight equations, so they are solved directly, without forming the normal
// equations that refit needs for larger sets.
std::optional<cv::Matx33d> minimal(const std::array<int, 4>& s, const std::vector<cv::Point2d>& from,
                                   const std::vector<cv::Point2d>& to) {
  Mat8 a{};
  Vec8 b{};
  for (int k = 0; k < 4; ++k) {
    const cv::Point2d& p = from[s[k]];
    const cv::Point2d& q = to[s[k]];
    a[2 * k] = {p.x, p.y, 1, 0, 0, 0, -q.x * p.x, -q.x * p.y};
    a[2 * k + 1] = {0, 0, 0, p.x, p.y, 1, -q.y * p.x, -q.y * p.y};
    b[2 * k] = q.x;
    b[2 * k + 1] = q.y;
  }
  if (!solve8(a, b)) return std::nullopt;
  return fromParameters(b);
}

// Squared reprojection error of p through h, or infinity when p lands behind the camera.
double squaredError(const cv::Matx33d& h, const cv::Point2f& p, const cv::Point2f& q) {
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  // With h22 scaled to 1, the origin has w = 1, so a point with w at or below zero is across the
  // horizon from it. Infinity then fails any finite limit in score.
  if (w <= 1e-12) return std::numeric_limits<double>::infinity();
  const double u = (h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w - q.x;
  const double v = (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w - q.y;
  return u * u + v * v;
}

// The limit is a squared distance, which saves a square root per pair. A mask, when given, must
// already have one entry per pair.
int score(const cv::Matx33d& h, const std::vector<cv::Point2f>& from,
          const std::vector<cv::Point2f>& to, double limit, std::vector<unsigned char>* mask) {
  int count = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const bool in = squaredError(h, from[i], to[i]) <= limit;
    count += in;
    if (mask) (*mask)[i] = in;
  }
  return count;
}

// Least squares on the agreeing pairs, in normalised coordinates.
std::optional<cv::Matx33d> refit(const std::vector<unsigned char>& mask,
                                 const std::vector<cv::Point2d>& from,
                                 const std::vector<cv::Point2d>& to) {
  // This minimises the error of the equations multiplied by their denominators, not the distance
  // between points, so its result serves as the starting point for polish.
  Mat8 ata{};
  Vec8 atb{};
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) accumulate(ata, atb, from[i], to[i]);
  if (!solve8(ata, atb)) return std::nullopt;
  return fromParameters(atb);
}

// Levenberg-Marquardt on the reprojection error of the agreeing pairs (normalised coordinates,
// which differ from pixels by one scale, so the same error is minimised).
cv::Matx33d polish(cv::Matx33d h, const std::vector<unsigned char>& mask,
                   const std::vector<cv::Point2d>& from, const std::vector<cv::Point2d>& to) {
  auto cost = [&](const cv::Matx33d& m) {
    double sum = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
      if (!mask[i]) continue;
      const cv::Point2d& p = from[i];
      const double w = m(2, 0) * p.x + m(2, 1) * p.y + 1.0;
      // An infinite cost makes polish reject a step that puts a point on the horizon.
      if (std::abs(w) < 1e-12) return std::numeric_limits<double>::infinity();
      const double u = (m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)) / w - to[i].x;
      const double v = (m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)) / w - to[i].y;
      sum += u * u + v * v;
    }
    return sum;
  };
  // The cost and the derivatives write the last element as a literal 1, so h has to be brought to
  // that scale first.
  h *= 1.0 / h(2, 2);
  double current = cost(h);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < 10 && current > 1e-20; ++iteration) {
    Mat8 jtj{};
    Vec8 jtr{};
    for (std::size_t i = 0; i < mask.size(); ++i) {
      if (!mask[i]) continue;
      const cv::Point2d& p = from[i];
      const double w = h(2, 0) * p.x + h(2, 1) * p.y + 1.0;
      const double iw = 1.0 / w;
      const double u = (h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) * iw;
      const double v = (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) * iw;
      // Derivatives of u by the eight parameters. The last two come from the quotient rule: h6 and
      // h7 act only through w, which gives -u * x / w and -u * y / w.
      const double ju[8] = {p.x * iw, p.y * iw, iw, 0, 0, 0, -u * p.x * iw, -u * p.y * iw};
      const double jv[8] = {0, 0, 0, p.x * iw, p.y * iw, iw, -v * p.x * iw, -v * p.y * iw};
      const double ru = u - to[i].x, rv = v - to[i].y;
      for (int a = 0; a < 8; ++a) {
        // The matrix is symmetric, so only its upper half is summed here; the loop after the pairs
        // mirrors it because solve8 reads all of it.
        for (int b = a; b < 8; ++b) jtj[a][b] += ju[a] * ju[b] + jv[a] * jv[b];
        jtr[a] += ju[a] * ru + jv[a] * rv;
      }
    }
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < a; ++b) jtj[a][b] = jtj[b][a];
    bool improved = false;
    for (int attempt = 0; attempt < 4 && !improved; ++attempt) {
      // Copies, because solve8 destroys its input and a failed attempt starts again from the same
      // sums with more damping.
      Mat8 damped = jtj;
      Vec8 step = jtr;
      // Scaling the diagonal rather than adding a constant fits the damping to each parameter's
      // own size. A larger lambda gives a shorter, more cautious step.
      for (int a = 0; a < 8; ++a) damped[a][a] *= 1.0 + lambda;
      if (!solve8(damped, step)) {
        lambda *= 10;
        continue;
      }
      cv::Matx33d next = h;
      // The step solves for J'J step = J'r, hence the subtraction. Elements are stored row by row,
      // so index 8, the fixed 1, is left alone.
      for (int k = 0; k < 8; ++k) next.val[k] -= step[k];
      const double c = cost(next);
      // Only a strict decrease is accepted, so h never gets worse. Lambda goes from 1e-3 to 1e-4
      // after a success and to 1e-2 after a failure.
      if (c < current) {
        improved = true;
        h = next;
        lambda = std::max(lambda * 0.1, 1e-9);
        const double gain = current - c;
        current = c;
        if (gain < 1e-12 * (1.0 + c)) return h;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  return h;
}

// The number of samples after which, with the given confidence, at least one consists of agreeing
// pairs only. With half the pairs agreeing, a sample is good with chance 0.0625, and at confidence
// 0.995 that takes log(0.005) / log(0.9375), about 82.1, so 83 samples.
int iterationsFor(double inlierShare, double confidence, int maxIterations) {
  const double good = std::pow(inlierShare, 4.0);
  if (good >= 1.0) return 1;
  const double num = std::log(1.0 - confidence);
  const double denom = std::log(1.0 - good);
  // A tiny share can round denom to zero. Comparing by multiplication catches that and very large
  // counts before the division and the cast to int.
  if (denom >= 0 || -num >= maxIterations * -denom) return maxIterations;
  return static_cast<int>(std::ceil(num / denom));
}

}  // namespace

std::optional<HomographyFit> fitHomography(const std::vector<cv::Point2f>& from,
                                           const std::vector<cv::Point2f>& to, double threshold,
                                           int maxIterations, double confidence) {
  const std::size_t n = std::min(from.size(), to.size());
  if (n < 4 || from.size() != to.size()) return std::nullopt;
  const Normalised a = normalise(from);
  const Normalised b = normalise(to);
  const cv::Matx33d back = b.transform.inv();
  auto toPixels = [&](const cv::Matx33d& hn) {
    // Read from right to left: pixels of `from` to normalised, through hn, then back out to pixels
    // of `to`.
    cv::Matx33d h = back * hn * a.transform;
    return std::abs(h(2, 2)) > 1e-15 ? h * (1.0 / h(2, 2)) : h;
  };
  const double limit = threshold * threshold;

  std::uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed seed: the same pairs, the same fit
  auto next = [&state](std::size_t below) {
    // A xorshift step; it never reaches zero from a nonzero state, so the sequence cannot get
    // stuck.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<int>(state % below);
  };

  std::optional<cv::Matx33d> best;
  int bestCount = 0;
  // Four pairs form just one sample, so repeating would change nothing.
  int iterations = n == 4 ? 1 : maxIterations;
  for (int it = 0; it < iterations; ++it) {
    std::array<int, 4> s{0, 1, 2, 3};
    bool found = n == 4 && usable(s, a.points, b.points);
    for (int attempt = 0; attempt < 100 && !found && n > 4; ++attempt) {
      for (int k = 0; k < 4; ++k) {
        bool repeated = true;
        // Redraws until the index differs from those already chosen; this ends because random
        // draws are made only when there are more than four pairs.
        while (repeated) {
          s[k] = next(n);
          repeated = false;
          for (int j = 0; j < k; ++j) repeated = repeated || s[j] == s[k];
        }
      }
      found = usable(s, a.points, b.points);
    }
    // A hundred unusable draws in a row suggest that most points are in line or mismatched, so the
    // search ends with the best found so far.
    if (!found) break;
    const auto hn = minimal(s, a.points, b.points);
    if (!hn) continue;
    const cv::Matx33d h = toPixels(*hn);
    const int count = score(h, from, to, limit, nullptr);
    // On a tie the earlier sample stays.
    if (count > bestCount) {
      bestCount = count;
      best = h;
      // The budget only shrinks: with the default settings, half the pairs agreeing cuts 500 to
      // 83. It is held at it + 1 or more, so a budget already used up ends the loop after this
      // pass.
      iterations = std::max(it + 1, std::min(iterations, iterationsFor(double(count) / double(n),
                                                                       confidence, maxIterations)));
    }
  }
  if (!best || bestCount < 4) return std::nullopt;

  // The pairs the best sample agrees with are the fit's; the homography is then fitted to all
  // of them, by least squares and a few Levenberg-Marquardt steps on their reprojection error.
  HomographyFit fit{*best, std::vector<unsigned char>(n, 0), 0};
  // Marked once, with the sample's own homography; the mask and count are not recomputed after the
  // refinement below.
  fit.count = score(fit.homography, from, to, limit, &fit.inliers);
  // The inverse of toPixels: it gives polish a starting point in normalised coordinates should the
  // refit turn out singular.
  cv::Matx33d hn = b.transform * fit.homography * a.transform.inv();
  if (const auto refitted = refit(fit.inliers, a.points, b.points)) hn = *refitted;
  fit.homography = toPixels(polish(hn, fit.inliers, a.points, b.points));
  return fit;
}

}  // namespace ovrenta
