/*
 * Checks the two ways Screenshot_now captures the screen: ShareScreenshotWithText hides the UI,
 * waits for the capture file to appear and shares it, while Screenshot reads the finished frame
 * with the UI on it and shares a dated file. The tests call the component, step the runtime frame
 * by frame and then look at what is left: the recorded shares, the files in the data folder, the
 * error lines and whether the UI is shown. The probe renderer's colours tell from the pixels alone
 * if the UI was in a picture. loadScreen has to run again after a test clears the scene, because
 * `shots` and `ui` point into it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/AppHarness.h"
#include "screenshots/ScreenshotKinds.h"
#include "screenshots/Screenshot_now.h"
#include "screenshots/UiProbeRenderer.h"
#include "platform/media/Picture.h"
#include "platform/store/Files.h"
#include "platform/system/ExternalHandlers.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;
using test::AppHarness;
using test::UiProbeRenderer;

// Takes a date as people write it and shifts it to what std::tm holds: 2024 becomes 124 and March
// becomes 2. The weekday, the day of the year and the daylight saving flag stay zero.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The name "screenshot.png" gets at the fixed time that loadScreen sets, day first.
constexpr const char* kStamped = "05-03-2024_14:07:09_screenshot.png";

// A screen with the component and a UI object beside it, on a data folder of its own inside
// the test's folder, so that a file written outside the data folder would show.
struct ScreenshotTest : ::testing::Test {
  AppHarness app;
  UiProbeRenderer renderer{*app.runtime};
  Screenshot_now* shots = nullptr;
  Object* ui = nullptr;

  void SetUp() override {
    registerScreenshotKinds(runtime().registry());
    // 48 pixels, few enough for the probe's blue channel to number each one differently.
    runtime().setScreenSize({8, 6});
    runtime().setRenderer(&renderer);
    ASSERT_TRUE(files::createDirectories(data()));
    runtime().setDataDir(data());
    loadScreen();
  }
  // The renderer is destroyed before the app, being declared after it, so the runtime must not
  // keep its address.
  void TearDown() override { runtime().setRenderer(nullptr); }

  void loadScreen() {
    app.load(nlohmann::json::parse(R"({"objects": [
      {"name": "Shots", "components": [{"kind": "Screenshot_now", "ui": "UI"}]},
      {"name": "UI", "children": [{"name": "ToolBar"}]}]})"));
    shots = runtime().scene().find("Shots")->getComponent<Screenshot_now>();
    ui = runtime().scene().find("UI");
    renderer.ui = ui;
    // Without a fixed time the dated names would change from run to run and the tests could not
    // spell them out.
    shots->localTime = [] { return at(2024, 3, 5, 14, 7, 9); };
    runtime().frame();
    // Cleared last, so that errors() reports what the test itself causes and nothing from loading.
    app.log.clear();
  }

  Runtime& runtime() { return *app.runtime; }
  fs::path data() { return app.dir / "data"; }
  const std::vector<ShareRequest>& shares() { return runtime().handlers().shares(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime().frame();
  }
  // Runs frames while `ui` is hidden and nothing is shared, up to `limit` seconds of app time;
  // false when the UI came back before the share did.
  bool stepUntilShared(double limit) {
    // Counts the app's own clock, not wall time. Running out of time also returns true, so callers
    // must still check shares(). The loop looks for a share before it looks at the UI, so a frame
    // that does both, shares and brings the UI back, counts as a success.
    double end = runtime().clock().now() + limit;
    while (shares().empty() && runtime().clock().now() < end) {
      if (ui->activeSelf()) return false;
      runtime().frame();
    }
    return true;
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> found;
    for (const auto& line : app.log.lines())
      if (line.level == LogLevel::Error) found.push_back(line.text);
    return found;
  }
  // Looks at names alone and not into subfolders, so a text file named like a picture would be
  // listed too.
  std::vector<std::string> pngsAtTop() {
    std::vector<std::string> found;
    auto names = files::listFiles(data());
    EXPECT_TRUE(names) << names.error().message;
    if (names)
      for (const auto& name : *names)
        if (name.ends_with(".png")) found.push_back(name);
    return found;
  }
  static Picture picture(const fs::path& file) {
    auto loaded = loadPicture(file);
    EXPECT_TRUE(loaded) << loaded.error().message;
    // An unreadable file becomes an empty picture, so the caller goes on to a failed comparison
    // instead of reading a missing value.
    return loaded ? *loaded : Picture{};
  }
  // Creates the parent folder as well, so names such as "sub/inner.png" work. A failed assertion
  // ends this helper and not the test.
  static void writePng(const fs::path& file, const Picture& picture) {
    auto png = encodePng(picture);
    ASSERT_TRUE(png) << png.error().message;
    ASSERT_TRUE(files::createDirectories(file.parent_path()));
    ASSERT_TRUE(files::writeBytesAtomic(file, *png));
  }
  // The content does not matter: these files exist to be found, or not, by name.
  static void writeText(const fs::path& file) {
    ASSERT_TRUE(files::createDirectories(file.parent_path()));
    ASSERT_TRUE(files::writeTextAtomic(file, "kept"));
  }
};

// The sizes are compared apart from the pixels because 8 by 6 and 6 by 8 both take 192 bytes. The
// pixels go through a plain truth check, so a failure prints one sentence and not the whole
// buffer.
void expectSameFrame(const Picture& actual, const Picture& expected) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual.pixels == expected.pixels) << "the picture is not the frame as read";
}

TEST_F(ScreenshotTest, SharingWithATextReplacesTheOlderCaptureWithOneWithoutTheUi) {
  // An older capture, taken with the UI on it: sharing it would be the fault.
  writePng(data() / "screenshot.png", renderer.frame(true));

  shots->ShareScreenshotWithText("Mira esto");
  // The task takes the file's appearance as the sign that the capture is done, so one left from
  // before has to be gone by the time the call returns.
  EXPECT_FALSE(files::fileExists(data() / "screenshot.png")) << "the older capture goes first";
  EXPECT_FALSE(ui->activeSelf());

  ASSERT_TRUE(stepUntilShared(1.0)) << "the UI came back before the share";
  ASSERT_EQ(shares().size(), 1u);
  EXPECT_TRUE(ui->activeSelf()) << "the UI is back when the sheet opens";
  const ShareRequest& share = shares()[0];
  EXPECT_EQ(share.file, data() / "screenshot.png");
  EXPECT_EQ(share.mime, "image/png");
  EXPECT_EQ(share.text, "Mira esto");
  EXPECT_EQ(share.subject, "");
  EXPECT_EQ(share.title, "");
  // Green means that the UI was hidden when the frame was read; the older capture was red.
  expectSameFrame(picture(share.file), renderer.frame(false));

  // Enough further frames for a task that had not ended to share a second time.
  frames(120);
  EXPECT_EQ(shares().size(), 1u) << "the task ends with its share";
  EXPECT_EQ(pngsAtTop(), std::vector<std::string>{"screenshot.png"});
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScreenshotTest, AScreenshotKeepsTheUiAndIsSharedWithoutTextInTheFrameItIsTaken) {
  shots->Screenshot();
  // The call only asks for a screenshot; the file and the share come with the next frame.
  EXPECT_TRUE(pngsAtTop().empty()) << "the screen is read once the frame has been drawn";
  runtime().frame();

  ASSERT_EQ(shares().size(), 1u);
  const ShareRequest& share = shares()[0];
  EXPECT_EQ(share.file, data() / kStamped);
  EXPECT_EQ(share.mime, "image/png");
  EXPECT_EQ(share.text, "");
  EXPECT_EQ(share.subject, "");
  EXPECT_EQ(share.title, "");
  expectSameFrame(picture(share.file), renderer.frame(true));
  EXPECT_TRUE(ui->activeSelf());
  EXPECT_EQ(pngsAtTop(), std::vector<std::string>{kStamped});
  EXPECT_TRUE(errors().empty());
}

TEST_F(ScreenshotTest, SavedScreenshotsAreNamedAfterTheLocalDateAndTime) {
  struct Case {
    std::tm when;
    std::string screenshotName;
    std::string expected;
  };
  // Midnight shows the padding with zeros, 31 December the largest fields, 29 February a leap day,
  // and "foto.png" that the configured name is the part after the stamp.
  const Case cases[] = {
      {at(2024, 3, 5, 14, 7, 9), "screenshot.png", "05-03-2024_14:07:09_screenshot.png"},
      {at(2024, 1, 1, 0, 0, 0), "screenshot.png", "01-01-2024_00:00:00_screenshot.png"},
      {at(2025, 12, 31, 23, 59, 59), "screenshot.png", "31-12-2025_23:59:59_screenshot.png"},
      {at(2024, 2, 29, 12, 30, 5), "foto.png", "29-02-2024_12:30:05_foto.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    shots->ScreenshotName = c.screenshotName;
    shots->localTime = [when = c.when] { return when; };
    // Shares pile up over the cases, so each case counts from where the last one ended.
    std::size_t before = shares().size();
    shots->Screenshot();
    runtime().frame();
    ASSERT_EQ(shares().size(), before + 1);
    EXPECT_EQ(shares().back().file, data() / c.expected);
    EXPECT_TRUE(files::fileExists(data() / c.expected));
  }
}

// The stamp goes no finer than a second, so with the clock fixed both calls arrive at the same
// name and the second picture overwrites the first. The first is red and the second green, which
// is how the last check tells them apart.
TEST_F(ScreenshotTest, TwoScreenshotsInOneSecondShareOneFileHoldingTheSecond) {
  shots->Screenshot();
  runtime().frame();
  ui->setActive(false);  // so that the second screen reads differently
  shots->Screenshot();
  runtime().frame();

  EXPECT_EQ(pngsAtTop(), std::vector<std::string>{kStamped});
  ASSERT_EQ(shares().size(), 2u);
  EXPECT_EQ(shares()[0].file, data() / kStamped);
  EXPECT_EQ(shares()[1].file, data() / kStamped);
  expectSameFrame(picture(data() / kStamped), renderer.frame(false));
}

TEST_F(ScreenshotTest, ClearingDeletesThePngFilesAtTheTopOfTheDataFolderOnly) {
  const std::vector<std::string> deleted = {"screenshot.png", kStamped, "other.png"};
  // Each name misses the rule in its own way: "shot.png.txt" has .png in the middle, "png" has no
  // dot, "sub/inner.png" lies in a subfolder, and "album.png" is a folder whose name ends like a
  // picture's.
  const std::vector<std::string> kept = {"notes.txt", "shot.png.txt", "png", "sub/inner.png",
                                         "album.png/inside.png"};
  for (const auto& name : deleted) writePng(data() / name, renderer.frame(true));
  for (const auto& name : kept) writeText(data() / name);

  shots->Clear_SavedScreenShots();

  EXPECT_TRUE(pngsAtTop().empty());
  for (const auto& name : kept) EXPECT_TRUE(files::fileExists(data() / name)) << name;
  EXPECT_TRUE(files::directoryExists(data() / "album.png"));
  EXPECT_TRUE(errors().empty());
}

// A failed capture does not end the wait early: the UI stays hidden until the time limit, and only
// then does the task give up and put it back.
TEST_F(ScreenshotTest, ACaptureThatNeverComesBringsTheUiBackAfterTheBoundWithoutAShare) {
  struct Case {
    const char* label;
    bool withRenderer;
    std::optional<std::string> readFailure;
    std::string captureError;
  };
  const Case cases[] = {
      {"no renderer", false, std::nullopt, "screen capture screenshot.png: no renderer"},
      {"unreadable frame", true, "frame lost", "screen capture screenshot.png: frame lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    runtime().setRenderer(c.withRenderer ? &renderer : nullptr);
    renderer.failure = c.readFailure;
    app.log.clear();
    double start = runtime().clock().now();

    shots->ShareScreenshotWithText("Mira esto");
    // With the limit of 5 seconds named in the message below, this holds the UI to being hidden
    // for the first 4.5; the 60 frames after the loop carry the clock past the limit.
    while (runtime().clock().now() - start < Screenshot_now::kFileWaitSeconds - 0.5) {
      ASSERT_FALSE(ui->activeSelf()) << "the UI came back before the bound";
      runtime().frame();
    }
    frames(60);

    EXPECT_TRUE(ui->activeSelf());
    EXPECT_TRUE(shares().empty());
    EXPECT_FALSE(files::fileExists(data() / "screenshot.png"));
    const std::string path = (data() / "screenshot.png").string();
    // The order matters: the capture fails first, and the wait gives up later.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            c.captureError,
                            "Screenshot: " + path + " did not appear within 5 seconds",
                        }));
  }
}

// Unlike the shared capture, Screenshot reads the frame itself, so a failure is one error line
// with no wait behind it. The 60 frames would show a retry or a repeated message.
TEST_F(ScreenshotTest, AScreenThatCannotBeReadIsLoggedAndNothingIsShared) {
  struct Case {
    const char* label;
    bool withRenderer;
    std::optional<std::string> readFailure;
    std::string error;
  };
  const Case cases[] = {
      {"no renderer", false, std::nullopt, "Screenshot: no renderer to read the screen from"},
      {"unreadable frame", true, "frame lost", "Screenshot: frame lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    runtime().setRenderer(c.withRenderer ? &renderer : nullptr);
    renderer.failure = c.readFailure;
    app.log.clear();

    shots->Screenshot();
    frames(60);

    EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    EXPECT_TRUE(shares().empty());
    EXPECT_TRUE(pngsAtTop().empty());
  }
}

TEST_F(ScreenshotTest, LeavingTheScreenEndsAWaitingTask) {
  // The capture is late: it turns up after the screen has gone.
  runtime().setRenderer(nullptr);
  // With no renderer the capture cannot arrive by itself, so the task is still waiting when the
  // screen is cleared. A task that outlived the screen would find the file written below and share
  // it.
  shots->ShareScreenshotWithText("Mira esto");
  frames(3);
  runtime().scene().clearScreen();
  writePng(data() / "screenshot.png", renderer.frame(false));
  frames(30);
  EXPECT_TRUE(shares().empty());

  // A screenshot waits for the end of its frame; the screen goes before that.
  runtime().setRenderer(&renderer);
  // Clearing the scene left `shots` and `ui` pointing at objects that are gone; this finds the new
  // ones.
  loadScreen();
  shots->Screenshot();
  runtime().scene().clearScreen();
  frames(3);
  EXPECT_TRUE(shares().empty());
  // The request was dropped before its frame ended, so no dated file was written either.
  EXPECT_FALSE(files::fileExists(data() / kStamped));
}

TEST_F(ScreenshotTest, ANameThatIsNotAPlainFileNameIsRefused) {
  // A file just outside the data folder, where "../screenshot.png" would point.
  writePng(app.dir / "screenshot.png", renderer.frame(true));
  // One name climbs out of the folder, one goes down into a subfolder, and one is empty.
  for (const std::string name : {"../screenshot.png", "sub/screenshot.png", ""}) {
    SCOPED_TRACE(name);
    shots->ScreenshotName = name;
    app.log.clear();

    shots->ShareScreenshotWithText("Mira esto");
    shots->Screenshot();
    frames(3);

    // The refusal comes before the UI is hidden, so nothing has to be put back.
    EXPECT_TRUE(ui->activeSelf());
    EXPECT_TRUE(shares().empty());
    const std::string error = "Screenshot: \"" + name + "\" is not a plain file name";
    // One error for each of the two calls.
    EXPECT_EQ(errors(), (std::vector<std::string>{error, error}));
  }
  // Sharing starts by deleting the older capture, so the name has to be refused before that, or
  // this file would be lost.
  EXPECT_TRUE(files::fileExists(app.dir / "screenshot.png"));
  auto inData = files::listFiles(data());
  ASSERT_TRUE(inData);
  EXPECT_TRUE(inData->empty());
}

}  // namespace
}  // namespace ovrenta
