#include "platform/tracking/TargetVerifier.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "TestImages.h"
#include "platform/tracking/FramePyramid.h"

namespace ovrenta {
namespace {

constexpr int kPrintWidth = 360, kPrintHeight = 240;

TargetData print() {
  TargetData t;
  t.name = "poster";
  t.reference = testing::texturedMat(kPrintWidth, kPrintHeight, 41);
  return t;
}

// The print as it lies in the frame: reference pixels to frame pixels, about 1.3 times its size.
const cv::Matx33d kSeen(1.3, 0.05, 90, -0.04, 1.28, 70, 0, 0, 1);

// The print's pose `by` frame pixels off where it lies.
cv::Matx33d seenOffBy(cv::Point2d by) {
  return cv::Matx33d(1, 0, by.x, 0, 1, by.y, 0, 0, 1) * kSeen;
}

// A frame showing the part `shown` of the print (reference pixels) where it lies; the rest of
// where it lies shows `elsewhere`, another picture drawn over the same place.
cv::Mat film(const TargetData& t, const cv::Rect& shown, const cv::Mat& elsewhere) {
  cv::Mat picture = elsewhere.clone();
  t.reference.mat()(shown).copyTo(picture(shown));
  return testing::lay(picture, kSeen, testing::texturedMat(640, 480, 7) * 0.6 + 40);
}

// A cover over a band of the print (rows or columns [from, to) of the reference), the print
// showing on both sides of it.
cv::Mat covered(const TargetData& t, bool rows, int from, int to) {
  cv::Mat picture = t.reference.mat().clone();
  const cv::Rect band =
      rows ? cv::Rect(0, from, kPrintWidth, to - from) : cv::Rect(from, 0, to - from, kPrintHeight);
  cv::Mat plain(band.size(), CV_8UC1);
  cv::randu(plain, 90, 110);
  cv::GaussianBlur(plain, plain, cv::Size(0, 0), 3.0);
  plain.copyTo(picture(band));
  return film(t, cv::Rect(0, 0, kPrintWidth, kPrintHeight), picture);
}

// A print covered across its middle shows two opposite edges whole; a crop of it (the picture
// cut down and printed on its own, here with another picture around it where the rest of the
// print would be) shows at most one, however much of it matches.
TEST(TargetVerifier, TwoOppositeEdgesShowOnlyForTheWholePrintOrOneCoveredAcrossItsMiddle) {
  const TargetData t = print();
  const cv::Mat other = testing::texturedMat(kPrintWidth, kPrintHeight, 99);
  struct Case {
    const char* what;
    cv::Mat frame;
    bool shows;
  };
  const Case cases[] = {
      {"the whole print", film(t, cv::Rect(0, 0, kPrintWidth, kPrintHeight), other), true},
      {"covered from 8 % to 58 % of its height", covered(t, true, 19, 139), true},
      {"covered from 30 % to 80 % of its width", covered(t, false, 108, 288), true},
      {"its left 45 %", film(t, cv::Rect(0, 0, 162, kPrintHeight), other), false},
      {"its top 45 %", film(t, cv::Rect(0, 0, kPrintWidth, 108), other), false},
      {"its middle three fifths", film(t, cv::Rect(72, 48, 216, 144), other), false},
      {"its bottom-right quarter", film(t, cv::Rect(180, 120, 180, 120), other), false},
      {"another picture", film(t, cv::Rect(0, 0, 1, 1), other), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TargetVerifier::showsOppositeEdges(t, FramePyramid::build(c.frame), kSeen), c.shows);
  }
  // Where the pose is off by a twentieth of the print, its edges do not line up either.
  EXPECT_FALSE(TargetVerifier::showsOppositeEdges(t, FramePyramid::build(covered(t, true, 19, 139)),
                                                  seenOffBy({0, 0.05 * 1.28 * kPrintHeight})));
}

// A dark print of scattered points of light (a night sky) on a bright desk, lined up a pixel or
// two off (as a covered print is, by the part that shows): the desk beside the outline
// outweighs the dim print there, and points shifted by their own size do not overlap. Still,
// wholly in view every cell matches, and covered across its middle its edges show, while a
// crop of it (its top 45 %, with another sky where the rest would be) shows only one.
TEST(TargetVerifier, ADarkPrintOfFinePointsShowsWithThePoseAPixelOrTwoOff) {
  const auto sky = [](std::uint64_t seed) {
    cv::Mat out(kPrintHeight, kPrintWidth, CV_8UC1, cv::Scalar(8));
    cv::RNG rng(seed);
    for (int i = 0; i < 900; ++i)
      cv::circle(out, cv::Point(rng.uniform(0, kPrintWidth), rng.uniform(0, kPrintHeight)),
                 rng.uniform(0, 2), cv::Scalar(rng.uniform(80, 255)), cv::FILLED, cv::LINE_AA);
    return out;
  };
  TargetData t;
  t.name = "sky";
  t.reference = sky(5);
  const auto filmOnDesk = [](const cv::Mat& picture) {
    cv::Mat frame = testing::lay(picture, kSeen, cv::Mat(480, 640, CV_8UC1, cv::Scalar(215)));
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 0.8);
    return FramePyramid::build(frame);
  };
  cv::Mat covered = t.reference.mat().clone();
  covered(cv::Rect(0, 60, kPrintWidth, 110)).setTo(cv::Scalar(120));
  const FramePyramid coveredFrame = filmOnDesk(covered);
  for (const cv::Point2d by : {cv::Point2d(0, 0), cv::Point2d(0, 1), cv::Point2d(1, -1),
                               cv::Point2d(0, 2), cv::Point2d(-2, 1)}) {
    SCOPED_TRACE(::testing::Message() << "off by " << by);
    EXPECT_TRUE(TargetVerifier::showsOppositeEdges(t, coveredFrame, seenOffBy(by)));
  }
  // Wholly in view, every one of its cells matches, those along the outline too.
  const FramePyramid wholeFrame = filmOnDesk(t.reference.mat());
  for (const cv::Point2d by : {cv::Point2d(0, 0), cv::Point2d(0, 1), cv::Point2d(-1, 1)}) {
    SCOPED_TRACE(::testing::Message() << "whole, off by " << by);
    const auto v = TargetVerifier::check(t, wholeFrame, seenOffBy(by));
    EXPECT_EQ(v.cells, v.textured);
    EXPECT_EQ(v.matched, v.cells);
  }
  cv::Mat cropped = sky(6);
  t.reference.mat()(cv::Rect(0, 0, kPrintWidth, 108))
      .copyTo(cropped(cv::Rect(0, 0, kPrintWidth, 108)));
  EXPECT_FALSE(TargetVerifier::showsOppositeEdges(t, filmOnDesk(cropped), kSeen));
}

// Over a plain desk, a crop of a print two fifths its width matches the cells it fills and
// those it half fills: half of the print's cells, as much as a fresh find needs. The half
// filled ones do not look nearly the same, and the crop is not taken for the print; the print
// with as plain a cover over its right 45 % shows more of itself clearly and is. (The print's
// texture is even, so that what a cell shows of it is what it shows of the cell's contrast.)
TEST(TargetVerifier, ACropOverAPlainDeskIsNotFoundWhereAPrintHalfCoveredIs) {
  TargetData t;
  t.name = "grain";
  cv::Mat grain(kPrintHeight, kPrintWidth, CV_8UC1);
  cv::RNG(17).fill(grain, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(grain, grain, cv::Size(0, 0), 3.0);
  cv::normalize(grain, grain, 0, 255, cv::NORM_MINMAX);
  t.reference = grain;
  const cv::Mat plain(kPrintHeight, kPrintWidth, CV_8UC1, cv::Scalar(128));
  struct Case {
    const char* what;
    int shownWidth;  // reference columns from the left that show the print
    bool found;
  };
  for (const Case& c :
       {Case{"the whole print", kPrintWidth, true}, Case{"its right 45 % covered", 198, true},
        Case{"its left two fifths alone", 144, false}}) {
    SCOPED_TRACE(c.what);
    const auto v = TargetVerifier::check(
        t, FramePyramid::build(film(t, cv::Rect(0, 0, c.shownWidth, kPrintHeight), plain)), kSeen,
        TargetVerifier::kFindShare);
    EXPECT_GE(v.matched, TargetVerifier::kFindShare * v.textured);
    EXPECT_EQ(TargetVerifier::found(v, TargetVerifier::kFindShare), c.found);
  }
}

}  // namespace
}  // namespace ovrenta
