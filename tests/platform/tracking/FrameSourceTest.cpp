/*
 * Follows camera input from an option string to frames: CameraSpec::parse() picks a kind, open()
 * makes a source of it, and read() fills a CameraFrame until it returns false. The synthetic
 * camera is also checked by itself, because its truth is what other tests measure against: the
 * corners it reports must lie where the picture really appears in the frame.
 */
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "platform/camera/CameraFrameSource.h"
#include "platform/tracking/CameraSpec.h"
#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetCompiler.h"
#include "platform/tracking/TestImages.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

TEST(FrameSourceTest, ParsesCameraOptions) {
  struct Case {
    const char* text;
    CameraSpec::Kind kind;
    const char* path;
    int device;
  };
  // Fields that a kind does not use stay at "" and -1. A bare number sets device, whereas a /dev
  // path is kept as a path with device at -1. After "file:" the rest is taken as it is, with its
  // spaces and further colons.
  const Case good[] = {
      {"synthetic", CameraSpec::Kind::Synthetic, "", -1},
      {"file:clip.mp4", CameraSpec::Kind::File, "clip.mp4", -1},
      {"file:/tmp/a b:c.webm", CameraSpec::Kind::File, "/tmp/a b:c.webm", -1},
      {"0", CameraSpec::Kind::Device, "", 0},
      {"3", CameraSpec::Kind::Device, "", 3},
      {"/dev/video2", CameraSpec::Kind::Device, "/dev/video2", -1},
  };
  for (const Case& c : good) {
    auto cameraSpec = CameraSpec::parse(c.text);
    ASSERT_TRUE(cameraSpec) << c.text << ": " << cameraSpec.error().message;
    EXPECT_EQ(cameraSpec->kind, c.kind) << c.text;
    EXPECT_EQ(cameraSpec->path, std::filesystem::path(c.path)) << c.text;
    EXPECT_EQ(cameraSpec->device, c.device) << c.text;
  }
  // The whole value must match: digits followed by a letter, a minus sign or a capital S are
  // refused. The texts are looked for inside the message, which may say more.
  const std::pair<const char*, const char*> bad[] = {
      {"", "--camera: empty value"},
      {"file:", "--camera: file: needs a path"},
      {"webcam", "--camera: 'webcam' is not a camera"},
      {"-1", "--camera: '-1' is not a camera"},
      {"1x", "--camera: '1x' is not a camera"},
      {"Synthetic", "--camera: 'Synthetic' is not a camera"},
  };
  for (const auto& [text, error] : bad) {
    auto cameraSpec = CameraSpec::parse(text);
    ASSERT_FALSE(cameraSpec) << text;
    EXPECT_NE(cameraSpec.error().message.find(error), std::string::npos)
        << cameraSpec.error().message;
  }
}

TEST(FrameSourceTest, SyntheticTruthMarksWhereTheTargetIsDrawn) {
  // A dark picture with a bright square in its top-left quarter: where the truth says the
  // picture's quarter is, the frame must be bright.
  cv::Mat picture(200, 200, CV_8UC1, cv::Scalar(10));
  picture(cv::Rect(0, 0, 100, 100)).setTo(250);
  SyntheticScene scene;
  scene.width = 320;
  scene.height = 240;
  scene.frames = 3;
  // With the effects at zero, the brightness in a frame comes from the picture alone, and the
  // limits of 200 and 60 can sit well inside its 250 and 10.
  scene.effects = {0, 0, 0, 0, 0};
  scene.targets = {{"square", testing::toGray(picture), 10, 10}};
  // Keys are at frames 0 and 2, so frame 1 checks a placement computed between them.
  scene.paths = {{0, {{0, 0.5, 0.5, 0.5, 30, 20, 10}, {2, 0.4, 0.6, 0.6, 30, 20, 10}}}};
  SyntheticCamera camera(scene);
  CameraFrame frame;
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(camera.read(frame).value_or(false));
    EXPECT_EQ(frame.index, f);
    ASSERT_EQ(frame.gray.width, 320);
    ASSERT_EQ(frame.rgb.size(), 320u * 240 * 3);
    // truth() describes the frame just read, so it has to be fetched anew after each read().
    const SyntheticTruth& t = camera.truth()[0];
    ASSERT_TRUE(t.visible);
    EXPECT_EQ(t.name, "square");
    // Blends the four corners, which run clockwise from the top left. For (0.25, 0.25) the weights
    // are 0.5625, 0.1875, 0.0625 and 0.1875. Under perspective this is approximate, but the
    // samples lie in the middle of their quarters, far from an edge.
    auto mix = [&](double u, double v) {  // picture fractions to frame pixels via the corners
      const auto& c = t.corners;
      const double x =
          (1 - v) * ((1 - u) * c[0].x + u * c[1].x) + v * ((1 - u) * c[3].x + u * c[2].x);
      const double y =
          (1 - v) * ((1 - u) * c[0].y + u * c[1].y) + v * ((1 - u) * c[3].y + u * c[2].y);
      return frame.gray.at(static_cast<int>(x), static_cast<int>(y));
    };
    EXPECT_GT(mix(0.25, 0.25), 200) << f;
    EXPECT_LT(mix(0.75, 0.75), 60) << f;
    // The top right quarter is dark too, so corners reported mirrored or a quarter turn off would
    // fail here or above.
    EXPECT_LT(mix(0.75, 0.25), 60) << f;
    // Top-left first, then clockwise: the second corner lies to the right of the first.
    EXPECT_GT(t.corners[1].x, t.corners[0].x);
    EXPECT_GT(t.corners[3].y, t.corners[0].y);
  }
  // The fallback is true so that an error fails as well: the end of the film must be a plain
  // false.
  EXPECT_FALSE(camera.read(frame).value_or(true));
}

TEST(FrameSourceTest, OpensTheSyntheticCameraAndVideoFiles) {
  auto synthetic = CameraSpec::parse("synthetic");
  ASSERT_TRUE(synthetic);
  // A scene without targets is refused on opening, before any frame is read.
  auto empty = synthetic->open(SyntheticScene{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "synthetic camera: the scene has no targets to film");
  auto compiled =
      TargetCompiler::compile({{"poster", testing::texturedImage(300, 400, 30), 21, 28}});
  ASSERT_TRUE(compiled);
  auto demo = synthetic->open(SyntheticScene::demo(compiled->database, 320, 240));
  ASSERT_TRUE(demo) << demo.error().message;
  CameraFrame frame;
  ASSERT_TRUE((*demo)->read(frame).value_or(false));
  EXPECT_EQ(frame.gray.width, 320);
  EXPECT_TRUE(frame.intrinsics.valid());

  test::TempDir folder;
  auto missing = CameraSpec{CameraSpec::Kind::File, folder / "none.avi", -1}.open({});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("none.avi: no such file"), std::string::npos);

  const auto path = folder / "clip.avi";
  // The last argument asks for single-channel frames, matching what is written below.
  cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         cv::Size(160, 120), false);
  if (!writer.isOpened()) GTEST_SKIP() << "no video writer in this OpenCV build";
  for (int i = 0; i < 4; ++i) writer.write(testing::texturedMat(160, 120, 40 + i));
  // Closes the file, so that its frames and index are complete before it is opened for reading.
  writer.release();
  auto file = CameraSpec{CameraSpec::Kind::File, path, -1}.open({});
  ASSERT_TRUE(file) << file.error().message;
  int frames = 0;
  while ((*file)->read(frame).value_or(false)) {
    EXPECT_EQ(frame.gray.width, 160);
    EXPECT_EQ(frame.gray.height, 120);
    // The file was written from grey frames, yet rgb still holds three bytes for each pixel.
    EXPECT_EQ(frame.rgb.size(), 160u * 120 * 3);
    ++frames;
  }
  // The loop also ends on a read error, so it is this count that shows the whole file was read.
  EXPECT_EQ(frames, 4);
}

}  // namespace
}  // namespace ovrenta
