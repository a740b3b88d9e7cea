/*
 * Builds a complete Runtime around a temporary folder, so that app tests can load a layout and
 * drive it by hand. The constructor opens the services, moves them into the runtime, registers the
 * app's kinds and only then creates the UiSystem. Tests call load() to fill the scene and
 * stepUntil() to run frames until something has happened.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/AppKinds.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Runtime.h"
#include "platform/net/HttpClient.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiSystem.h"
#include "support/TempDir.h"

namespace ovrenta::test {

// A runtime with real services (HTTP, settings store, English phrases,
// recorded browser and share) that tests step frame by frame.
struct AppHarness {
  // Members are destroyed in reverse order: ui goes before the runtime it was built on, and the
  // runtime before the log and folder it uses.
  TempDir dir{"app"};
  Log log;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<UiSystem> ui;

  explicit AppHarness(HttpOptions http = {}) {
    log.silence();
    Runtime::Services services;
    services.http = std::make_unique<HttpClient>(http);
    auto settings = SettingsStore::open(dir / "settings.db", log);
    // An ASSERT cannot be used in a constructor, since it expands to a plain return.
    EXPECT_TRUE(settings) << settings.error().message;
    services.settings = std::move(*settings);
    auto phrases =
        Phrases::load(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets/phrases/en.json");
    EXPECT_TRUE(phrases) << phrases.error().message;
    services.phrases = std::make_unique<Phrases>(std::move(*phrases));
    services.handlers = std::make_unique<ExternalHandlers>(HandlerMode::Record);
    runtime = std::make_unique<Runtime>(log, TimeMode::Virtual, std::move(services));
    runtime->setDataDir(dir.path());
    runtime->setAssetsDir(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets");
    registerAppFrameKinds(runtime->registry());
    ui = std::make_unique<UiSystem>(*runtime);
  }

  void load(const nlohmann::json& layout) {
    runtime->scene().clear();
    auto r = LayoutLoader::loadJson(layout, "Test.json", runtime->scene());
    ASSERT_TRUE(r) << r.error().message;
  }

  // Steps frames until `done` holds or a wall-clock deadline passes.
  template <typename Done>
  bool stepUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Replies arrive in real time while the runtime's clock is virtual, so the limit is measured
    // on the steady clock.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      runtime->frame();
      if (done()) return true;
      runtime->http().wait(2);
    }
    return false;
  }
};

}  // namespace ovrenta::test
