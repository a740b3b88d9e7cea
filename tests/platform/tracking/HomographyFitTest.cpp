/*
 * Checks the homography fit against synthetic point pairs whose true mapping, kSeen, is known.
 * Points drawn on the print are sent through kSeen, then jittered or replaced by random frame
 * points, and the pairs go to fitHomography with a threshold of 3. The results are judged by how
 * far the print's corners land from their true places and by which pairs were kept. Fixed seeds
 * make each run use the same pairs.
 */
#include "platform/tracking/HomographyFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>

namespace ovrenta {
namespace {

// Divides by the third coordinate, so h counts only up to scale. Under kSeen that divisor stays
// between 0.895 and 1.08 over the print, well clear of zero.
cv::Point2f apply(const cv::Matx33d& h, const cv::Point2f& p) {
  const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1.0);
  return {static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2])};
}

// A print of 400 x 300 reference pixels seen tilted and turned in a 640 x 480 frame.
const cv::Matx33d kSeen(0.62, -0.11, 180.0, 0.07, 0.55, 120.0, 0.0002, -0.00035, 1.0);

struct Pairs {
  std::vector<cv::Point2f> from, to;
  std::vector<bool> good;
};

Pairs pairs(int count, double outlierShare, double noise, unsigned seed) {
  cv::RNG rng(seed);
  Pairs p;
  for (int i = 0; i < count; ++i) {
    const cv::Point2f r(rng.uniform(0.f, 400.f), rng.uniform(0.f, 300.f));
    // A share of 0 makes every pair good, since the draw is never below 0. The flag records how a
    // pair was made, not where it landed.
    const bool good = rng.uniform(0.0, 1.0) >= outlierShare;
    cv::Point2f t = apply(kSeen, r);
    if (good)
      t += cv::Point2f(static_cast<float>(rng.gaussian(noise)), static_cast<float>(rng.gaussian(noise)));
    else
      t = {rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f)};
    p.from.push_back(r);
    p.to.push_back(t);
    p.good.push_back(good);
  }
  return p;
}

// Measured in frame pixels at the corners, where a slightly wrong tilt or scale shows more than it
// does mid-print.
double worstCorner(const cv::Matx33d& h) {
  double worst = 0;
  for (const cv::Point2f c : {cv::Point2f(0, 0), cv::Point2f(400, 0), cv::Point2f(400, 300),
                              cv::Point2f(0, 300)}) {
    const cv::Point2f d = apply(h, c) - apply(kSeen, c);
    worst = std::max(worst, std::hypot(double(d.x), double(d.y)));
  }
  return worst;
}

TEST(HomographyFit, RecoversTheHomographyAmongOutliers) {
  struct Case {
    int count;
    double outliers;
    double noise;
    double cornerError;  // px, at most
    double leftOut;      // share of the good pairs the fit may leave out, at most
  } cases[] = {
      {60, 0.0, 0.0, 1e-3, 0.0},  {60, 0.3, 0.0, 1e-3, 0.0},  {200, 0.5, 0.5, 0.6, 0.05},
      {40, 0.6, 0.3, 1.5, 0.05},  {400, 0.2, 1.0, 1.0, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " pairs, " << c.outliers << " outliers, noise "
                                    << c.noise);
    const Pairs p = pairs(c.count, c.outliers, c.noise, 7);
    const auto fit = fitHomography(p.from, p.to, 3.0);
    ASSERT_TRUE(fit);
    EXPECT_LT(worstCorner(fit->homography), c.cornerError);
    int wrongly = 0, good = 0;
    for (std::size_t i = 0; i < p.good.size(); ++i) {
      good += p.good[i];
      // An outlier can fall within the threshold by chance; a noisy good pair can fall outside
      // the sample's homography.
      wrongly += p.good[i] && !fit->inliers[i];
    }
    // With 200 pairs and half of them outliers, about 100 are good, so some 5 may be dropped; a
    // share of 0 allows none.
    EXPECT_LE(wrongly, c.leftOut * good);
    EXPECT_GE(fit->count, good - wrongly);
    // At most two outliers may slip in among the inliers.
    EXPECT_LE(fit->count, good - wrongly + 2);
  }
}

TEST(HomographyFit, TheSamePairsGiveTheSameFit) {
  const Pairs p = pairs(120, 0.4, 0.5, 3);
  const auto a = fitHomography(p.from, p.to, 3.0);
  const auto b = fitHomography(p.from, p.to, 3.0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->inliers, b->inliers);
  // Compared exactly, without tolerance: a fit that samples differently from call to call would
  // fail here.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a->homography.val[i], b->homography.val[i]);
}

TEST(HomographyFit, RefusesWhatNoPrintCanShow) {
  const Pairs good = pairs(30, 0.0, 0.0, 5);
  std::vector<cv::Point2f> line, lineTo, mirrored;
  for (int i = 0; i < 30; ++i) {
    line.emplace_back(10.0f * i, 5.0f * i);
    lineTo.emplace_back(3.0f * i + 7, 2.0f * i + 1);
  }
  // An exact homography fits these pairs too, but it flips the print over, so a low error alone
  // must not be enough.
  for (const auto& q : good.to) mirrored.emplace_back(640 - q.x, q.y);
  struct Case {
    const char* what;
    std::vector<cv::Point2f> from, to;
  } cases[] = {
      {"three pairs", {good.from.begin(), good.from.begin() + 3}, {good.to.begin(), good.to.begin() + 3}},
      {"lengths differ", good.from, {good.to.begin(), good.to.end() - 1}},
      {"all in one line", line, lineTo},
      {"seen mirrored", good.from, mirrored},
  };
  for (const Case& c : cases) EXPECT_FALSE(fitHomography(c.from, c.to, 3.0)) << c.what;
}

}  // namespace
}  // namespace ovrenta
