#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "platform/arsession/ArDataSet.h"
#include "platform/arsession/ArSession.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/Camera.h"
#include "platform/trackers/ScriptedBackend.h"
#include "platform/trackers/TrackerBackends.h"
#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetCompiler.h"
#include "platform/tracking/TargetDatabase.h"
#include "publish/TargetPicture.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

GrayImage gray(const Picture& p) {
  GrayImage g{p.width, p.height, {}};
  g.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = p.pixels[i * 4 + 1];
  return g;
}

struct ArSessionTest : ::testing::Test {
  test::TempDir dir{"arsession"};
  Log log;
  ScriptedBackend* scripted = nullptr;
  std::unique_ptr<ArSession> session;
  Runtime runtime{log, TimeMode::Virtual, {}};
  // (target, previous, current) of every report a handler heard.
  std::vector<std::tuple<std::string, int, int>> reports;

  ArSessionTest() {
    log.silence();
    auto backend = std::make_unique<ScriptedBackend>();
    scripted = backend.get();
    session = std::make_unique<ArSession>(std::move(backend), log);
    session->attach(runtime);
  }
  ~ArSessionTest() override { runtime.scene().clear(); }

  // A database of 2.5 x 1.5 targets in its own folder; returns its dataset.xml.
  std::string writeDatabase(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<TargetImage> images;
    std::uint32_t seed = 1;
    for (const auto& n : names) {
      for (int tries = 0; tries < 20; ++tries) {
        TargetImage image{n, gray(makeTargetPicture(400, 240, seed++)), 2.5f, 1.5f};
        if (TargetCompiler::compile({image})) {
          images.push_back(std::move(image));
          break;
        }
      }
    }
    auto compiled = TargetCompiler::compile(images);
    EXPECT_TRUE(compiled) << compiled.error().message;
    EXPECT_TRUE(compiled->database.save(dir / folder));
    return (dir / folder / "dataset.xml").string();
  }

  ArDataSet& load(const std::string& path) {
    ArDataSet& ds = session->imageTracker().createDataSet();
    auto loaded = session->imageTracker().load(ds, path, StorageType::Absolute);
    EXPECT_TRUE(loaded) << loaded.error().message;
    for (ArTrackable* t : session->trackables()) {
      if (!ds.contains(*t)) continue;
      t->registerStateHandler([this, t](int previous, int current) {
        reports.emplace_back(t->targetName(), previous, current);
      });
    }
    return ds;
  }
};

TEST_F(ArSessionTest, StartedHandlersRunOnTheNextFrameAndPauseHandlersHearTheFlag) {
  runtime.frame();
  int started = 0, dropped = 0;
  session->registerStartedHandler([&] { ++started; });
  int handle = session->registerStartedHandler([&] { ++dropped; });
  session->unregisterHandler(handle);
  EXPECT_EQ(started, 0);
  runtime.frame();
  runtime.frame();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(dropped, 0);

  std::vector<bool> heard;
  int pause = session->registerPauseHandler([&](bool paused) { heard.push_back(paused); });
  session->pause(true);
  session->pause(false);
  session->unregisterHandler(pause);
  session->pause(true);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(ArSessionTest, DatabasesLoadFromAnAbsolutePathOnceAndStayLoadedWhenSwitchedOff) {
  std::string path = writeDatabase("a", {"uno", "dos"});
  ArImageTracker& tracker = session->imageTracker();
  EXPECT_TRUE(ArImageTracker::exists(path, StorageType::Absolute));
  EXPECT_FALSE(ArImageTracker::exists((dir / "none/dataset.xml").string(), StorageType::Absolute));

  ArDataSet& relative = tracker.createDataSet();
  auto refused = tracker.load(relative, "a/dataset.xml", StorageType::Absolute);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "a/dataset.xml: a target database is loaded from an absolute path");

  ArDataSet& ds = load(path);
  EXPECT_EQ(ds.path(), path);
  ASSERT_EQ(ds.targets().size(), 2u);
  EXPECT_EQ(ds.targets()[1].name, "dos");
  EXPECT_FLOAT_EQ(ds.targets()[1].size.x, 2.5f);
  auto again = tracker.load(ds, path, StorageType::Absolute);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, path + ": this target database is already loaded");

  EXPECT_FALSE(tracker.activateDataSet(relative));  // never loaded
  EXPECT_TRUE(tracker.activateDataSet(ds));
  EXPECT_EQ(tracker.activeDataSets(), std::vector<ArDataSet*>{&ds});
  EXPECT_TRUE(tracker.start());
  ASSERT_TRUE(scripted->report("uno", 3));
  ASSERT_TRUE(scripted->report("dos", 1));
  // Switched off: what it followed is lost; it stays loaded, and can be switched on again.
  EXPECT_TRUE(tracker.deactivateDataSet(ds));
  EXPECT_TRUE(ds.loaded());
  EXPECT_TRUE(tracker.activeDataSets().empty());
  EXPECT_EQ(reports, (std::vector<std::tuple<std::string, int, int>>{
                         {"uno", 0, 3}, {"dos", 0, 1}, {"uno", 3, 0}}));
  auto off = scripted->report("uno", 3);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message, "no active target database holds a target \"uno\"");
  EXPECT_TRUE(tracker.activateDataSet(ds));
  EXPECT_TRUE(scripted->report("uno", 3));
}

TEST_F(ArSessionTest, ScriptedReportsAndPlacementsAreChecked) {
  ArDataSet& ds = load(writeDatabase("a", {"uno"}));
  ArImageTracker& tracker = session->imageTracker();
  tracker.activateDataSet(ds);
  struct Case {
    std::function<Result<void>()> call;
    std::string error;
  } cases[] = {
      {[&] { return scripted->report("uno", 3); }, "the image tracker is stopped"},
      {[&] {
         tracker.start();
         return scripted->report("uno", 5);
       },
       "a tracking state is a code from 0 to 4"},
      {[&] { return scripted->report("otro", 3); },
       "no active target database holds a target \"otro\""},
      {[&] { return scripted->place("uno", 0, 0, 0); },
       "a target is placed in front of the camera: z must be above 0"},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_TRUE(reports.empty());
}

// Until placed, a target stands straight ahead filling half the frame's height; a placement
// moves its outline in the 640 x 480 frame.
TEST_F(ArSessionTest, ScriptedOutlinesFollowThePlacement) {
  ArDataSet& ds = load(writeDatabase("a", {"uno"}));
  session->imageTracker().activateDataSet(ds);
  ArTrackable* t = session->trackables().front();
  auto expectCorners = [&](std::vector<std::pair<double, double>> expected) {
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(t->corners()[i].x, expected[i].first, 1e-6) << "corner " << i;
      EXPECT_NEAR(t->corners()[i].y, expected[i].second, 1e-6) << "corner " << i;
    }
  };
  runtime.frame();
  expectCorners({{120, 120}, {520, 120}, {520, 360}, {120, 360}});
  double z = t->pose().position[2];
  ASSERT_TRUE(scripted->place("uno", 1.25, 0, z * 2));
  runtime.frame();
  // Twice as far: half the size, its centre a quarter of its own width to the right.
  expectCorners({{320, 180}, {520, 180}, {520, 300}, {320, 300}});
}

// On a screen with an AR camera every record gets a target object, kept across screens;
// the camera moves so that the first found target is at the world's origin.
TEST_F(ArSessionTest, TargetObjectsAndTheCameraOnTheArScreen) {
  ArDataSet& ds = load(writeDatabase("a", {"uno"}));
  ArImageTracker& tracker = session->imageTracker();
  tracker.activateDataSet(ds);
  tracker.start();
  ArTrackable* t = session->trackables().front();
  runtime.frame();
  EXPECT_EQ(t->targetObject(), nullptr);  // no AR screen yet

  Object& camera = runtime.scene().createObject("ARCamera");
  runtime.frame();
  Object* target = t->targetObject();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->name(), "ImageTarget");
  EXPECT_FALSE(target->activeSelf());
  EXPECT_TRUE(runtime.scene().keptOnLoad(*target));
  EXPECT_EQ(session->trackableOn(*target), t);

  ASSERT_TRUE(scripted->place("uno", 0, 0, 10));
  ASSERT_TRUE(scripted->report("uno", 3));
  runtime.frame();
  EXPECT_NEAR(target->position().length(), 0, 1e-5);
  EXPECT_NEAR(camera.position().length(), 10, 1e-4);
  // Lost: the camera stays where it was.
  Vec3 at = camera.position();
  ASSERT_TRUE(scripted->report("uno", 0));
  runtime.frame();
  EXPECT_NEAR((camera.position() - at).length(), 0, 1e-6);
}

// While no AR screen is up the target objects are off; the next AR screen switches back on
// those that were on.
TEST_F(ArSessionTest, TargetObjectsAreOffWhileNoArScreenIsUp) {
  ArDataSet& ds = load(writeDatabase("a", {"uno", "dos"}));
  ArImageTracker& tracker = session->imageTracker();
  tracker.activateDataSet(ds);
  tracker.start();
  Object* camera = &runtime.scene().createObject("ARCamera");
  runtime.frame();
  auto records = session->trackables();
  records[0]->targetObject()->setActive(true);
  camera->destroy();
  runtime.frame();  // destroyed at the end of this frame, noticed at the start of the next
  runtime.frame();
  EXPECT_FALSE(records[0]->targetObject()->activeSelf());
  EXPECT_FALSE(records[1]->targetObject()->activeSelf());

  camera = &runtime.scene().createObject("ARCamera");
  runtime.frame();
  EXPECT_TRUE(records[0]->targetObject()->activeSelf());
  EXPECT_FALSE(records[1]->targetObject()->activeSelf());
}

// The scripted tracker with a camera that shows a fixed view; it counts the pictures asked of it.
class FilmingBackend : public ScriptedBackend {
 public:
  CameraView view{0, 640, 480, 500, 500, 320, 240};
  std::shared_ptr<const Picture> picture =
      std::make_shared<Picture>(Picture{1, 1, {10, 20, 30, 255}});
  mutable int picturesAsked = 0;

  CameraView cameraView() const override { return view; }
  std::shared_ptr<const Picture> cameraPicture() const override {
    ++picturesAsked;
    return picture;
  }
};

struct FilmingSession : ::testing::Test {
  Log log;
  FilmingBackend* backend = nullptr;
  std::unique_ptr<ArSession> session;
  Runtime runtime{log, TimeMode::Virtual, {}};

  FilmingSession() {
    log.silence();
    auto made = std::make_unique<FilmingBackend>();
    backend = made.get();
    session = std::make_unique<ArSession>(std::move(made), log);
    session->attach(runtime);
    runtime.setScreenSize({1080, 1920});
  }
  ~FilmingSession() override { runtime.scene().clear(); }

  Camera& arCamera(float fieldOfView = 45) {
    auto& camera = runtime.scene().createObject("ARCamera").addComponent<Camera>();
    camera.fieldOfView = fieldOfView;
    return camera;
  }
};

double degrees(double radians) {
  return radians * 180 / std::numbers::pi;
}

// On a 1080 x 1920 screen the picture is scaled to cover it, and the 3D camera sees as many
// of the frame's rows as the screen shows.
TEST_F(FilmingSession, TheArCameraSeesWhatThePictureShowsOfTheFrame) {
  Camera& camera = arCamera();
  struct Case {
    const char* what;
    int width, height;
    double fy;
    double rowsShown;
  } cases[] = {
      {"landscape: scaled by 1920 / 480, its sides cut", 640, 480, 554.3, 480},
      {"portrait: scaled by 1920 / 640, its sides cut", 480, 640, 415.7, 640},
      {"tall: scaled by 1080 / 300, its top and bottom cut", 300, 1000, 800, 1920 / 3.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    backend->view = {3, c.width, c.height, c.fy, c.fy, c.width / 2.0, c.height / 2.0};
    runtime.frame();
    EXPECT_NEAR(camera.fieldOfView, degrees(2 * std::atan(c.rowsShown / 2 / c.fy)), 1e-3);
  }

  // Without a camera frame the layout's view stays.
  backend->view = {};
  camera.fieldOfView = 45;
  runtime.frame();
  EXPECT_EQ(camera.fieldOfView, 45);
}

// The runtime's camera backdrop is the backend's picture only while a camera view screen is
// up, and the picture is only made when someone draws.
TEST_F(FilmingSession, TheBackdropIsTheCameraPictureOnlyOnTheCameraView) {
  Camera& other = runtime.scene().createObject("Main Camera").addComponent<Camera>();
  other.fieldOfView = 45;
  runtime.frame();
  EXPECT_EQ(runtime.cameraBackdrop(), nullptr);
  EXPECT_EQ(other.fieldOfView, 45);  // not the AR camera

  arCamera();
  runtime.frame();
  runtime.frame();
  EXPECT_EQ(backend->picturesAsked, 0);
  EXPECT_EQ(runtime.cameraBackdrop(), backend->picture);
  EXPECT_EQ(backend->picturesAsked, 1);

  runtime.scene().find("ARCamera", Inactive::Include)->destroy();
  runtime.frame();  // destroyed at the end of this frame, noticed at the start of the next
  runtime.frame();
  EXPECT_EQ(runtime.cameraBackdrop(), nullptr);
  EXPECT_EQ(backend->picturesAsked, 1);
}

// The scripted tracker has no camera: no picture behind the camera view, and the AR camera
// keeps the layout's field of view.
TEST_F(ArSessionTest, WithoutACameraTheArScreenShowsNoPicture) {
  Object& o = runtime.scene().createObject("ARCamera");
  auto& camera = o.addComponent<Camera>();
  camera.fieldOfView = 45;
  runtime.frame();
  EXPECT_EQ(runtime.cameraBackdrop(), nullptr);
  EXPECT_EQ(camera.fieldOfView, 45);
}

// On the synthetic camera the backdrop is the frame just filmed, in colour, made once a frame.
TEST_F(ArSessionTest, TheSyntheticCamerasFrameIsTheBackdropOnceAFrame) {
  std::string path = writeDatabase("s", {"uno"});
  auto backend = makeCameraBackend("synthetic", true, log);
  ASSERT_TRUE(backend) << backend.error().message;
  ArSession filming(std::move(*backend), log);
  Runtime run{log, TimeMode::Virtual, {}};
  filming.attach(run);
  run.setScreenSize({1080, 1920});
  auto& camera = run.scene().createObject("ARCamera").addComponent<Camera>();
  ArDataSet& ds = filming.imageTracker().createDataSet();
  ASSERT_TRUE(filming.imageTracker().load(ds, path, StorageType::Absolute));
  ASSERT_TRUE(filming.imageTracker().activateDataSet(ds));
  ASSERT_TRUE(filming.imageTracker().start());
  EXPECT_EQ(run.cameraBackdrop(), nullptr);  // nothing filmed yet

  auto database = TargetDatabase::load(path);
  ASSERT_TRUE(database) << database.error().message;
  SyntheticCamera same(SyntheticScene::demo(*database));
  CameraFrame filmed;
  std::shared_ptr<const Picture> last;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    run.frame();
    ASSERT_TRUE(same.read(filmed));
    auto picture = run.cameraBackdrop();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(run.cameraBackdrop(), picture);
    EXPECT_NE(picture, last);
    ASSERT_EQ(picture->width, filmed.gray.width);
    ASSERT_EQ(picture->height, filmed.gray.height);
    ASSERT_EQ(picture->pixels.size(), filmed.rgb.size() / 3 * 4);
    bool samePixels = true;
    for (std::size_t i = 0; i < filmed.rgb.size() / 3 && samePixels; ++i)
      samePixels = picture->pixels[i * 4] == filmed.rgb[i * 3] &&
                   picture->pixels[i * 4 + 1] == filmed.rgb[i * 3 + 1] &&
                   picture->pixels[i * 4 + 2] == filmed.rgb[i * 3 + 2] &&
                   picture->pixels[i * 4 + 3] == 255;
    EXPECT_TRUE(samePixels);
    last = picture;
  }
  CameraIntrinsics k = same.intrinsics();
  double s = std::max(1080.0 / filmed.gray.width, 1920.0 / filmed.gray.height);
  EXPECT_NEAR(camera.fieldOfView, degrees(2 * std::atan(1920 / s / 2 / k.fy)), 1e-3);

  // Stopped, the camera films nothing: its last frame would be stale on the next camera view.
  filming.imageTracker().stop();
  EXPECT_EQ(run.cameraBackdrop(), nullptr);
  run.scene().clear();
}

// The synthetic camera films at its own rate: a window that draws faster sees each frame more
// than once (the scene plays at the same speed as headless), one that draws slower gets one new
// frame a step, never a burst to catch up.
TEST_F(ArSessionTest, TheSyntheticCameraFilmsAtItsOwnRateWhateverTheFrameRate) {
  const std::string path = writeDatabase("paced", {"uno"});
  struct Case {
    double drawnPerSecond;
    int steps;
    long framesFilmed;
  };
  const double rate = SyntheticCamera::kFramesPerSecond;
  const Case cases[] = {
      {rate, 12, 12},      // as fast as it films: a new frame every step
      {rate * 4, 48, 12},  // four times as fast: every fourth step
      {rate * 2.5, 25, 10},
      {rate / 3, 12, 12},  // slower: one frame a step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawnPerSecond);
    auto backend = makeCameraBackend("synthetic", true, log);
    ASSERT_TRUE(backend) << backend.error().message;
    auto& camera = **backend;
    auto id = camera.loadDatabase(path);
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_TRUE(camera.activate(*id));
    camera.start();
    for (int step = 0; step < c.steps; ++step) camera.step(10.0 + step / c.drawnPerSecond);
    EXPECT_EQ(camera.cameraView().frame + 1, c.framesFilmed);
  }
}

}  // namespace
}  // namespace ovrenta
