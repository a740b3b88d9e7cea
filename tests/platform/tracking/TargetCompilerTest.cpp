/*
 * Runs TargetCompiler on generated pictures and checks both outcomes. One test compares the
 * quality reports of a detailed and a plain picture, the next feeds in pictures and names that
 * must be refused and looks for the reason in the error, and the last writes colour pictures to a
 * temporary folder and loads them as grey.
 */
#include "platform/tracking/TargetCompiler.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tracking/TestImages.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

TEST(TargetCompilerTest, RatesABusyPictureAboveAPoorOne) {
  // A poor picture: a few large flat shapes, features only along their edges.
  cv::Mat poor(400, 400, CV_8UC1, cv::Scalar(128));
  cv::rectangle(poor, cv::Rect(40, 40, 120, 90), cv::Scalar(30), -1);
  cv::circle(poor, cv::Point(280, 290), 70, cv::Scalar(230), -1);
  cv::rectangle(poor, cv::Rect(220, 60, 60, 140), cv::Scalar(60), -1);
  auto compiled = TargetCompiler::compile({
      {"busy", testing::texturedImage(640, 480, 3), 20, 15},
      {"poor", testing::toGray(poor), 10, 10},
  });
  ASSERT_TRUE(compiled) << compiled.error().message;
  ASSERT_EQ(compiled->reports.size(), 2u);
  // Reports come in the order of the compile list.
  const TargetReport& busy = compiled->reports[0];
  const TargetReport& weak = compiled->reports[1];
  EXPECT_GE(busy.quality, TargetReport::kGoodQuality);
  EXPECT_LE(busy.quality, 100);
  EXPECT_TRUE(busy.warning.empty()) << busy.warning;
  EXPECT_LT(weak.quality, TargetReport::kGoodQuality);
  EXPECT_NE(weak.warning.find("poor: quality"), std::string::npos) << weak.warning;
  EXPECT_EQ(compiled->database.targets()[0], (TargetInfo{"busy", 20, 15}));
}

TEST(TargetCompilerTest, RefusesPicturesItCannotUse) {
  struct Case {
    const char* what;
    TargetImage image;
    std::string error;
  };
  cv::Mat gradient(300, 300, CV_8UC1);
  // The ramp climbs from 0 in row 0 to 254 in row 299 (299 * 255 / 300 in integers), less than one
  // grey level per row on average, too soft for features.
  for (int y = 0; y < 300; ++y) gradient.row(y).setTo(y * 255 / 300);
  const Case cases[] = {
      {"blank",
       {"blank", testing::toGray(cv::Mat(300, 400, CV_8UC1, cv::Scalar(200))), 1, 1},
       "blank: only 0 features found, at least 80 are needed: the picture is too plain"},
      {"smooth gradient", {"ramp", testing::toGray(gradient), 1, 1}, "ramp: only"},
      {"tiny",
       {"tiny", testing::texturedImage(20, 40, 4), 1, 1},
       "tiny: the picture is 20 x 40 pixels, too small"},
      {"no size",
       {"flat", testing::texturedImage(200, 200, 5), 0, 1},
       "flat: the physical size must be positive"},
      {"no name", {"", testing::texturedImage(200, 200, 5), 1, 1}, "a target needs a name"},
      {"control character",
       {"a\nb", testing::texturedImage(200, 200, 5), 1, 1},
       "has a control character"},
  };
  // Each picture is compiled alone, so one case cannot affect another. Searching for a fragment
  // lets the ramp case ignore the exact feature count.
  for (const Case& c : cases) {
    auto compiled = TargetCompiler::compile({c.image});
    ASSERT_FALSE(compiled) << c.what;
    EXPECT_NE(compiled.error().message.find(c.error), std::string::npos)
        << c.what << "\n  gave: " << compiled.error().message;
  }
  auto twice = TargetCompiler::compile({{"same", testing::texturedImage(200, 200, 6), 1, 1},
                                        {"same", testing::texturedImage(200, 200, 7), 1, 1}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "same: two targets have this name");
}

TEST(TargetCompilerTest, LoadsPicturesAsGrayscale) {
  test::TempDir folder;
  cv::Mat colour(120, 160, CV_8UC3, cv::Scalar(10, 200, 40));
  testing::writePicture(folder / "a.png", colour);
  testing::writePicture(folder / "a.jpg", colour);
  for (const char* name : {"a.png", "a.jpg"}) {
    auto image = TargetCompiler::loadImage(folder / name);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 160);
    EXPECT_EQ(image->height, 120);
    // OpenCV stores colour as blue, green, red, so the sum is 1.14 + 117.4 + 11.96 = 130.5. The
    // tolerance leaves room for rounding and JPEG loss.
    EXPECT_NEAR(image->at(80, 60), 0.114 * 10 + 0.587 * 200 + 0.299 * 40, 3) << name;
  }
  // The extension is right but the content is text, so the refusal has to come from decoding.
  std::ofstream(folder / "broken.png") << "not a picture";
  auto broken = TargetCompiler::loadImage(folder / "broken.png");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("broken.png: not a readable JPEG or PNG picture"),
            std::string::npos);
}

}  // namespace
}  // namespace ovrenta
