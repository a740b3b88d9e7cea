/*
 * Builds the camera screen around a scripted tracker and holds the steps its tests share. A test
 * first lays down its targets and catalogue rows, since openScreen writes the catalogue and loads
 * the screen at once. loadDatabase goes straight to the session, so it also works before a screen
 * is open.
 */
#include "ar/ArRuntime.h"

#include "ar/ArKinds.h"
#include "screenshots/ScreenshotKinds.h"
#include "catalogue/Main.h"
#include "content/ContentKinds.h"

namespace ovrenta::test {

ArRuntime::ArRuntime() {
  sessionLog.silence();
  auto backend = std::make_unique<ScriptedCamera>();
  // Taken before the move: the session owns the camera from then on, and tests steer it through
  // this pointer.
  scripted = backend.get();
  session = std::make_unique<ArSession>(std::move(backend), sessionLog);
  app = std::make_unique<AppHarness>();
  runtime().setDataDir(data());
  Main::registerKind(runtime().registry());
  registerContentKinds(runtime().registry());
  registerArKinds(runtime().registry());
  registerScreenshotKinds(runtime().registry());
  session->attach(runtime());
}

void ArRuntime::openScreen(std::int64_t campaign) {
  auto written = catalogue.write(base() / "ovrenta.db");
  ASSERT_TRUE(written) << written.error().message;
  runtime().settings().setInt("id_Client", static_cast<int>(kClient));
  runtime().settings().setInt("id_Campaign", static_cast<int>(campaign));
  // Cleared so that the wait below cannot be met by a line from an earlier load.
  log().clear();
  ASSERT_TRUE(runtime().loadScreenNow("Augmented"));
  ASSERT_TRUE(app->stepUntil([&] { return log().contains("Dataset Load"); }));
}

ArDataSet& ArRuntime::loadDatabase(std::int64_t campaign, bool activate) {
  ArImageTracker& tracker = session->imageTracker();
  ArDataSet& ds = tracker.createDataSet();
  auto loaded = tracker.load(ds, databasePath(campaign), StorageType::Absolute);
  EXPECT_TRUE(loaded) << loaded.error().message;
  if (activate) {
    EXPECT_TRUE(tracker.activateDataSet(ds));
  }
  return ds;
}

ArTrackable* ArRuntime::trackable(const std::string& target) {
  for (ArTrackable* t : session->trackables())
    if (t->targetName() == target) return t;
  // Null when no trackable has that name; with several, the first wins.
  return nullptr;
}

std::vector<std::string> ArRuntime::lines(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& l : log().lines())
    if (l.text.find(text) != std::string::npos) found.push_back(l.text);
  return found;
}

}  // namespace ovrenta::test
