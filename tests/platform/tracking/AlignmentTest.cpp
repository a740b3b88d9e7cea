#include "platform/tracking/Alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "TestImages.h"
#include "platform/tracking/FeatureExtractor.h"
#include "platform/tracking/Geometry.h"
#include "platform/tracking/TargetVerifier.h"

namespace ovrenta {
namespace {

// A dark print with soft shapes on it: few corners for flow, enough shading for correlation.
TargetData darkPrint() {
  cv::Mat m = testing::texturedMat(480, 360, 21) * 0.35 + 10;
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  TargetData t;
  t.name = "cover";
  t.reference = makeReference(m);
  t.trackPoints = FeatureExtractor::trackPoints(t.reference.mat());
  return t;
}

// The print seen through `h` over a textured background, exposed over `smear` pixels of
// motion along x (the mean of shifted copies), lit by `gain`.
cv::Mat film(const TargetData& t, const cv::Matx33d& h, double smear, double gain) {
  return testing::filmMoving(t.reference.mat(), h, testing::texturedMat(640, 480, 11) * 0.5 + 60,
                             smear, smear > 0 ? 9 : 1, gain);
}

double worstCorner(const TargetData& t, const cv::Matx33d& a, const cv::Matx33d& b) {
  const Quad qa = project(a, referenceOutline(t)), qb = project(b, referenceOutline(t));
  double worst = 0;
  for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(qa[i] - qb[i]));
  return worst;
}

TEST(AlignDensely, PinsDownAPrintFromARoughGuess) {
  const TargetData print = darkPrint();
  struct Case {
    const char* what;
    cv::Matx33d seen;  // reference to frame
    double smear;      // pixels of motion over the exposure
    cv::Point2d motion;
  } cases[] = {
      {"tilted, still", {0.62, 0.04, 150, -0.02, 0.6, 110, 0.0001, 0.00005, 1}, 0, {}},
      {"smeared by motion", {0.6, 0.0, 160, 0.0, 0.6, 120, 0, 0, 1}, 9, {18, 0}},
      // Dark against the frame's edge: beyond it nothing must count as a dark match.
      {"cut by the frame's edge", {0.6, 0.03, 400, -0.03, 0.6, 140, 0, 0, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FramePyramid frame = FramePyramid::build(film(print, c.seen, c.smear, 1.1));
    // A guess a few pixels out and a little turned, as a find from a few matches gives.
    const cv::Matx33d guess =
        cv::Matx33d(0.99995, -0.01, 5, 0.01, 0.99995, -3, 0, 0, 1) * c.seen;
    ASSERT_GT(worstCorner(print, guess, c.seen), 4.0);
    const auto dense = alignDensely(print, frame, guess, c.motion);
    ASSERT_TRUE(dense);
    EXPECT_GT(dense->correlation, 0.9);
    // The corners in the frame are the ones that count; the one past the edge may stray more.
    EXPECT_LT(worstCorner(print, dense->homography, c.seen), c.smear > 0 ? 2.5 : 1.5);
  }
}

// The faster a print moves, the coarser the level of the frame's pyramid its reference is lined
// up at: the pose found there must be as true as one found at full size, with no shift from
// mapping a level's pixels to the frame's.
TEST(AlignToReference, APoseLinedUpAtACoarserLevelIsAsTrue) {
  const TargetData print = darkPrint();
  const cv::Matx33d seen(0.6, 0.02, 150.3, -0.02, 0.6, 110.4, 0, 0, 1);
  const FramePyramid frame = FramePyramid::build(film(print, seen, 0, 1.0));
  const cv::Matx33d guess = cv::Matx33d(1, 0, 1.5, 0, 1, -1.0, 0, 0, 1) * seen;
  // Pixels a frame along x: still, the print lines up at full size; moving, one and two
  // levels up.
  for (const double motion : {0.0, 20.0, 40.0}) {
    SCOPED_TRACE(motion);
    const auto aligned = alignToReference(print, frame, guess, 2, {motion, 0});
    ASSERT_TRUE(aligned);
    const Quad found = project(aligned->homography, referenceOutline(print));
    const Quad truth = project(seen, referenceOutline(print));
    cv::Point2d shift;
    for (int i = 0; i < 4; ++i) shift += 0.25 * (found[i] - truth[i]);
    EXPECT_LT(cv::norm(shift), 0.35);
    EXPECT_LT(worstCorner(print, aligned->homography, seen), 1.0);
  }
}

// A print covered across its middle by something far brighter (a white card): lined up by the
// part that shows, the reference is matched to that part's brightness, not to the card's.
TEST(AlignToReference, ThePartOfACoveredPrintThatShowsLinesUpByItsOwnBrightness) {
  TargetData print;
  print.name = "covered";
  print.reference = makeReference(testing::texturedMat(480, 360, 5) * 0.6 + 20);
  print.trackPoints = FeatureExtractor::trackPoints(print.reference.mat());
  const cv::Matx33d seen(0.9, 0.03, 90.2, -0.03, 0.9, 60.7, 0.00004, 0.00002, 1);
  cv::Mat frame = film(print, seen, 0, 1.0);
  // The card over the middle two thirds of the print's height: its top and bottom rows of
  // cells show.
  const int grid = TargetVerifier::kGrid;
  std::vector<cv::Point> card;
  for (const cv::Point2f& c :
       project(seen, std::vector<cv::Point2f>{{0, 60}, {480, 60}, {480, 300}, {0, 300}}))
    card.emplace_back(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)));
  cv::fillConvexPoly(frame, card, cv::Scalar(250), cv::LINE_AA);
  std::uint64_t shown = 0;
  for (int x = 0; x < grid; ++x) shown |= (1ull << x) | (1ull << ((grid - 1) * grid + x));
  const cv::Matx33d guess = cv::Matx33d(1, 0, 2.0, 0, 1, -1.5, 0, 0, 1) * seen;
  const auto aligned = alignToReference(print, FramePyramid::build(frame), guess, 1, {}, shown);
  ASSERT_TRUE(aligned);
  EXPECT_GE(aligned->inliers, 0.7 * aligned->tried);
  EXPECT_LT(worstCorner(print, aligned->homography, seen), 1.0);
}

// A dark print crossed by a light band about as wide as a smear: along the motion, the band's
// two edges look just like the two ends of a smear, whatever the picture says, and only the
// reference tells them apart. The length is found from a pose a few pixels off, as features
// give it.
TEST(SmearLength, IsTheSmearsNotThatOfShapesOnThePrint) {
  cv::Mat m = testing::texturedMat(480, 360, 5) * 0.25 + 15;
  cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
  m(cv::Rect(300, 0, 30, 360)).setTo(cv::Scalar(200));
  TargetData t;
  t.name = "notebook";
  t.reference = m;
  const cv::Matx33d seen(0.8, 0.02, 120, -0.01, 0.8, 90, 0, 0, 1);
  const cv::Matx33d rough = cv::Matx33d(1, 0, 4, 0, 1, -3, 0, 0, 1) * seen;
  for (const double smear : {9.0, 18.0, 30.0, 45.0}) {
    SCOPED_TRACE(smear);
    const cv::Mat frame = film(t, seen, smear, 1.0);
    const int length = smearLength(frame, t, rough, {1, 0});
    EXPECT_NEAR(length, smear, 2 + 0.1 * smear);
  }
}

}  // namespace
}  // namespace ovrenta
