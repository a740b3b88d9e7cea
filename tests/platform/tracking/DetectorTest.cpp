#include "platform/tracking/Detector.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "TestImages.h"
#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/DetectionWorker.h"
#include "platform/tracking/Geometry.h"
#include "platform/tracking/TargetCompiler.h"

namespace ovrenta {
namespace {

// A dark notebook with a light band down it and a light edge along its foot.
cv::Mat notebook() {
  cv::Mat m = testing::texturedMat(400, 300, 5) * 0.25 + 15;
  cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
  m(cv::Rect(290, 0, 26, 300)).setTo(cv::Scalar(190));
  m(cv::Rect(0, 270, 400, 8)).setTo(cv::Scalar(210));
  return m;
}

// `print` seen through `h` (its pixels to the frame's) on a desk, busy or plain, exposed over
// `smear` pixels of motion along x (the mean of shifted copies).
cv::Mat film(const cv::Mat& print, const cv::Matx33d& h, double smear, bool plainDesk) {
  cv::Mat desk = testing::texturedMat(640, 480, 11) * 0.3 + 120;
  if (plainDesk) cv::GaussianBlur(desk, desk, cv::Size(0, 0), 8);
  return testing::filmMoving(print, h, desk, smear, 15);
}

// The notebook compiled as a one-target database (empty when it cannot be: the test fails).
std::shared_ptr<const DatabaseContent> notebookDatabase() {
  auto compiled = TargetCompiler::compile({{"notebook", testing::toGray(notebook()), 20, 15}});
  EXPECT_TRUE(compiled) << compiled.error().message;
  return compiled ? compiled->database.content() : nullptr;
}

// Reference pixels to pixels of `print`, the picture the target was compiled from.
cv::Matx33d fromReference(const TargetData& target, const cv::Mat& print) {
  const double toPrint = double(print.cols) / target.reference.cols;
  return cv::Matx33d(toPrint, 0, 0, 0, toPrint, 0, 0, 0, 1);
}

// A search due at twice the resolution looks there for prints too small for the usual one. On
// a frame smeared by a pan over a plain desk, enlarging shows fewer features than the usual
// resolution did, and the print is not found there: the search looks at the usual resolution
// instead, and finds it. On a sharp frame over a busy desk it keeps to twice the resolution.
TEST(DetectorTest, LooksAtTheUsualResolutionWhereTwiceItShowsLess) {
  const cv::Mat print = notebook();
  const auto content = notebookDatabase();
  ASSERT_TRUE(content);
  const TargetData& target = content->targets[0];
  const cv::Matx33d placed(0.72, 0.0, 340, 0.0, 0.72, 118, 0, 0, 1);  // print pixels to frame
  const cv::Matx33d seen = placed * fromReference(target, print);
  struct Case {
    const char* what;
    double smear;
    bool plainDesk;
    bool fine;  // the search looked at twice the resolution
  };
  for (const Case& c :
       {Case{"smeared, plain desk", 14, true, false}, Case{"sharp, busy desk", 0, false, true}}) {
    SCOPED_TRACE(c.what);
    DetectionJob job;
    job.pyramid = FramePyramid::build(film(print, placed, c.smear, c.plainDesk));
    job.databases.emplace_back(0, content);
    const Detector detector;
    job.usualFeatures = detector.run(job).features;
    job.fine = true;
    const DetectionResult result = detector.run(job);
    EXPECT_EQ(result.fine, c.fine);
    ASSERT_EQ(result.found.size(), 1u);
    EXPECT_LT(farthestCorner(project(result.found[0].homography, referenceOutline(target)),
                             project(seen, referenceOutline(target))),
              2.0);
  }
}

// A search OpenCV fails on (here a frame of floats, which feature detection refuses) ends
// with no finds and says why, and the worker takes the next job as before.
TEST(DetectorTest, WorkerHandsBackAFailedSearchWithItsReason) {
  const auto content = notebookDatabase();
  ASSERT_TRUE(content);
  DetectionWorker worker;
  const auto searched = [&](DetectionJob job) {
    EXPECT_TRUE(worker.submit(std::move(job)));
    worker.wait();
    return worker.take();
  };
  DetectionJob bad;
  bad.frame = 7;
  bad.pyramid.levels.push_back(cv::Mat(480, 640, CV_32FC1, cv::Scalar(0.5)));
  bad.databases.emplace_back(0, content);
  DetectionJob good = bad;
  good.frame = 8;
  good.pyramid = FramePyramid::build(film(notebook(), cv::Matx33d::eye(), 0, false));

  const auto failed = searched(bad);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->frame, 7);
  EXPECT_TRUE(failed->found.empty());
  EXPECT_FALSE(failed->failure.empty());

  const auto ran = searched(good);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->frame, 8);
  EXPECT_TRUE(ran->failure.empty());
  EXPECT_EQ(ran->found.size(), 1u);
}

// A print followed, panned out of view and back: smeared by the pan (20 pixels), its features
// do not bring it up, but as it looked when it was lost it is found, at the same size and
// slant, and lined up within the 5 pixels a report is held to.
TEST(DetectorTest, FindsATargetLostLatelyWhereItShowsAgainSmeared) {
  const cv::Mat print = notebook();
  const auto content = notebookDatabase();
  ASSERT_TRUE(content);
  const TargetData& target = content->targets[0];
  const cv::Matx33d toPrint = fromReference(target, print);
  const cv::Matx33d lastSeen(0.8, 0.03, 40, -0.02, 0.8, 150, 0, 0, 1);  // print pixels to frame
  const cv::Matx33d now = cv::Matx33d(1, 0, 230, 0, 1, -30, 0, 0, 1) * lastSeen;
  const Quad truth = project(now * toPrint, referenceOutline(target));
  DetectionJob job;
  job.pyramid = FramePyramid::build(film(print, now, 20, false));
  job.databases.emplace_back(0, content);
  const Detector detector;
  for (int fruitless = 0; fruitless < 3; ++fruitless) {
    job.fruitless = fruitless;
    EXPECT_TRUE(detector.run(job).found.empty()) << "search " << fruitless;
  }
  job.recent.push_back({0, 0, lastSeen * toPrint});
  const DetectionResult result = detector.run(job);
  ASSERT_EQ(result.found.size(), 1u);
  EXPECT_LT(farthestCorner(project(result.found[0].homography, referenceOutline(target)), truth),
            5.0);
}

}  // namespace
}  // namespace ovrenta
