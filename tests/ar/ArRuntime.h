#pragma once

// The camera screen in this process: a runtime with real services, the scripted tracker and
// the screen's own layout, on content laid in a fresh data folder by ArScreen's helpers. For
// what a viewer run cannot reach: databases made active by hand, objects added under a target,
// component operations called directly.

#include <memory>

#include "app/AppHarness.h"
#include "ar/ArScreen.h"
#include "platform/arsession/ArSession.h"
#include "platform/trackers/ScriptedBackend.h"

namespace ovrenta::test {

// The scripted tracker, with a camera that can be made to stop giving pictures.
class ScriptedCamera : public ScriptedBackend {
 public:
  bool broken = false;
  bool cameraFailed() const override { return broken; }
};

class ArRuntime : public ArScreen {
 protected:
  // The tracking engine outlives the runtime, as in the app.
  Log sessionLog;
  ScriptedCamera* scripted = nullptr;
  std::unique_ptr<ArSession> session;
  std::unique_ptr<AppHarness> app;

  ArRuntime();
  Runtime& runtime() { return *app->runtime; }
  Log& log() { return app->log; }

  // Writes the catalogue, makes the campaign current and loads the camera screen, then steps
  // until its database has loaded or failed.
  void openScreen(std::int64_t campaign = kCampaign);
  // A campaign's database, loaded into the session by hand and switched on when asked.
  ArDataSet& loadDatabase(std::int64_t campaign, bool activate);
  std::string databasePath(std::int64_t campaign) {
    return (campaignFolder(kClient, campaign) / "dataset.xml").string();
  }
  ArTrackable* trackable(const std::string& target);
  Object* find(const std::string& path) { return runtime().scene().find(path, Inactive::Include); }
  // Lines of the log that contain `text`, in order.
  std::vector<std::string> lines(const std::string& text);
};

}  // namespace ovrenta::test
