/*
 * Calls the targets command inside the test process and judges it by its exit code, its two output
 * streams and the files it leaves. Pictures are drawn into a temporary folder, passed as
 * IMAGE=WIDTHxHEIGHT through run(), and a database that was written is loaded back with
 * TargetDatabase. The exit codes tell the outcomes apart: 0 for a database written, even with a
 * warning, 1 for pictures that cannot be used and 2 for a wrong command line.
 */
#include "publish/TargetsCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/tracking/TargetDatabase.h"
#include "platform/tracking/TestImages.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// What one call left behind, with the streams kept apart so that a test can tell reports from
// complaints.
struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

CommandRun run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // Must come before the streams are read, as str() copies only what has been written so far.
  const int code = runTargetsCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(TargetsCommandTest, WritesADatabaseThatLoads) {
  test::TempDir folder;
  const auto poster =
      testing::writePicture(folder / "poster.jpg", testing::texturedMat(500, 700, 8));
  const auto card = testing::writePicture(folder / "card.png", testing::texturedMat(400, 250, 9));
  // Sizes may have decimals, and the second picture has a capital X between them: both forms must
  // be read.
  const CommandRun r = run({"targets", poster.string() + "=21x29.7", card.string() + "=8.5X5.4",
                            "-o", (folder / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("poster: quality "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("card: quality "), std::string::npos) << r.out;
  auto db = TargetDatabase::load(folder / "out" / "dataset.xml");
  ASSERT_TRUE(db) << db.error().message;
  // Targets are named by the file name without folder and extension, and are stored in the order
  // of the arguments.
  EXPECT_EQ(db->targets(),
            (std::vector<TargetInfo>{{"poster", 21.0f, 29.7f}, {"card", 8.5f, 5.4f}}));
}

TEST(TargetsCommandTest, ExplainsUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The test makes none of these pictures, yet the code is 2 and not the 1 of an unreadable
  // picture: the command line is judged before a picture is opened. An empty line lacks both
  // pictures and folder, and the pictures are what it reports. "0x3" is read as 0 by 3, not as a
  // hexadecimal number.
  const Case cases[] = {
      {{}, "no target pictures given"},
      {{"a.jpg=1x1"}, "no output folder given (-o DIR)"},
      {{"a.jpg=1x1", "-o"}, "-o needs a folder"},
      {{"a.jpg", "-o", "out"}, "'a.jpg' is not IMAGE=WIDTHxHEIGHT"},
      {{"a.jpg=21", "-o", "out"}, "'a.jpg=21' is not IMAGE=WIDTHxHEIGHT"},
      {{"a.jpg=0x3", "-o", "out"}, "'a.jpg=0x3' is not IMAGE=WIDTHxHEIGHT with positive sizes"},
      {{"a.jpg=2xthree", "-o", "out"}, "'a.jpg=2xthree' is not IMAGE=WIDTHxHEIGHT"},
      {{"a.jpg=1x1", "--fast", "-o", "out"}, "unknown option '--fast'"},
      {{"a.jpg=1x1", "-o", "x", "-o", "y"}, "the output folder is given twice"},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("ovrenta-publish targets: " + c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: ovrenta-publish targets IMAGE=WIDTHxHEIGHT"), std::string::npos);
  }
}

// Every picture that cannot be used is named in one run, not only the first.
TEST(TargetsCommandTest, RefusesEveryUnusablePictureAndWritesNothing) {
  test::TempDir folder;
  // One usable picture among bad ones: it must not appear among the errors, nor lead to a database
  // holding it alone.
  const auto good = testing::writePicture(folder / "good.png", testing::texturedMat(300, 300, 10));
  // An evenly white picture has no corner or edge, hence the 0 features in its message.
  const auto blank =
      testing::writePicture(folder / "blank.png", cv::Mat(300, 300, CV_8UC1, cv::Scalar(255)));
  const auto tiny = testing::writePicture(folder / "tiny.png", testing::texturedMat(40, 30, 11));
  const CommandRun r = run({good.string() + "=10x10", blank.string() + "=10x10",
                            tiny.string() + "=4x3", "-o", (folder / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("error: blank: only 0 features found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: tiny: the picture is 40 x 30 pixels, too small"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("good"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "out" / "dataset.xml"));

  // Unreadable files are gathered in the same way: both are named, with the same exit code 1,
  // though a good picture follows them.
  const CommandRun missing =
      run({(folder / "nope.png").string() + "=1x1", (folder / "gone.jpg").string() + "=1x1",
           good.string() + "=1x1", "-o", (folder / "out").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("nope.png: not a readable JPEG or PNG picture"), std::string::npos);
  EXPECT_NE(missing.err.find("gone.jpg: not a readable JPEG or PNG picture"), std::string::npos);
}

TEST(TargetsCommandTest, WarnsAboutAWeakPicture) {
  test::TempDir folder;
  // Three filled shapes on even grey lie between the extremes: enough detail to be accepted,
  // unlike the blank picture, but too little to pass without a warning.
  cv::Mat weak(400, 400, CV_8UC1, cv::Scalar(128));
  cv::rectangle(weak, cv::Rect(40, 40, 120, 90), cv::Scalar(30), -1);
  cv::circle(weak, cv::Point(280, 290), 70, cv::Scalar(230), -1);
  cv::rectangle(weak, cv::Rect(220, 60, 60, 140), cv::Scalar(60), -1);
  const auto path = testing::writePicture(folder / "weak.png", weak);
  const CommandRun r = run({path.string() + "=5x5", "-o", (folder / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: weak: quality "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ovrenta
