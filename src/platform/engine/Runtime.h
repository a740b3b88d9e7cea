#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Input.h"
#include "platform/engine/Math.h"
#include "platform/engine/Scene.h"
#include "platform/system/Log.h"

namespace ovrenta {

class HttpClient;
class SettingsStore;
class Phrases;
class ExternalHandlers;
class ScreenRenderer;
class PngWriter;
struct Picture;

// Phases of a frame in which other layers hook their work. ScreenLoaded runs when a screen's
// objects have been made, before any of them starts.
enum class FramePhase { Input, Layout, Render, ScreenLoaded };

struct ToastMessage {
  std::string text;
  double shownAt = 0;
  double duration = 2.0;
};

// Owns the services the app stands on and steps the frame loop. Components
// reach it through their object; nothing here is a global.
class Runtime {
 public:
  struct Services {
    Services();
    ~Services();
    Services(Services&&) noexcept;
    Services& operator=(Services&&) noexcept;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Phrases> phrases;
    std::unique_ptr<ExternalHandlers> handlers;
  };

  Runtime(Log& log, TimeMode time, Services services);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Log& log() const { return log_; }
  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }
  Scene& scene() { return *scene_; }
  const Scene& scene() const { return *scene_; }
  ComponentRegistry& registry() { return registry_; }
  const ComponentRegistry& registry() const { return registry_; }
  Input& input() { return input_; }
  HttpClient& http() const { return *services_.http; }
  SettingsStore& settings() const { return *services_.settings; }
  const Phrases& phrases() const { return *services_.phrases; }
  ExternalHandlers& handlers() const { return *services_.handlers; }
  // Services of the layers above the engine (the AR tracking engine, for one), owned by
  // whoever runs the app and looked up by their type; they outlive screens. Null when the app
  // runs without one.
  template <typename T>
  T* service() const {
    auto found = appServices_.find(std::type_index(typeid(T)));
    return found == appServices_.end() ? nullptr : static_cast<T*>(found->second);
  }
  template <typename T>
  void setService(T* service) {
    appServices_[std::type_index(typeid(T))] = service;
  }
  // What draws the screen, owned by whoever runs the app. Null when the app runs without one.
  ScreenRenderer* renderer() const { return renderer_; }
  void setRenderer(ScreenRenderer* renderer) { renderer_ = renderer; }
  // The camera picture to show behind the scene, set by the tracking engine while a camera
  // view is up. It is asked for only when a frame is drawn, so a frame nobody draws costs no
  // conversion. Null when there is none. Inline, as the renderer module reaches it.
  using CameraBackdrop = std::function<std::shared_ptr<const Picture>()>;
  void setCameraBackdrop(CameraBackdrop backdrop) { cameraBackdrop_ = std::move(backdrop); }
  std::shared_ptr<const Picture> cameraBackdrop() const {
    return cameraBackdrop_ ? cameraBackdrop_() : nullptr;
  }
  // Asks for the screen to be written as a PNG file named `fileName` (a plain file name) into
  // the private data folder once this frame has been drawn. The file appears whole or not at
  // all; a failure is logged as an error line.
  void captureScreen(std::string fileName);
  // Writes `picture` as a PNG file whole to each of `files` (a temporary file renamed, as
  // savePng does); a failure is logged as an error line that starts with `what`. In real time
  // the encoding runs off the frame loop and the files appear some frames later; in virtual
  // time (headless runs, tests) they are written before the call returns, so a script sees the
  // same on every machine. False when the writing has failed already.
  bool writePng(Picture picture, std::vector<std::filesystem::path> files, std::string what);
  // Returns once the PNG files given so far are written.
  void finishWrites();

  // Text of a phrase in the current language; a missing phrase shows its name.
  std::string phrase(std::string_view name) const;

  // Configuration values the app reads by name ("server", "aboutUrl", ...).
  void setConfig(std::string key, std::string value) { config_[std::move(key)] = std::move(value); }
  std::string config(std::string_view key) const;

  // Folders: layouts and phrases live under assets, files of the app under data.
  void setAssetsDir(std::filesystem::path dir) { assetsDir_ = std::move(dir); }
  const std::filesystem::path& assetsDir() const { return assetsDir_; }
  void setDataDir(std::filesystem::path dir) { dataDir_ = std::move(dir); }
  const std::filesystem::path& dataDir() const { return dataDir_; }

  Vec2 screenSize() const { return screenSize_; }
  void setScreenSize(Vec2 size) { screenSize_ = size; }

  // Screens: loading happens at the end of the current frame.
  void loadScreen(std::string name);
  // Loads a screen now (start-up and tests). Roots kept with Scene::keepOnLoad stay.
  Result<void> loadScreenNow(const std::string& name);
  const std::string& screenName() const { return screenName_; }
  bool screenLoadPending() const { return pendingScreen_.has_value(); }

  // One frame in the order: input, start, update, tasks, layout, render,
  // end-of-frame tasks, destruction, pending screen load.
  void frame();
  void addHook(FramePhase phase, std::function<void()> hook);

  void pause(bool paused);
  void quit();
  bool quitRequested() const { return quitRequested_; }

  // Toasts of the UI kit: short messages shown for a while.
  void showToast(std::string text, double duration = 2.0);
  const std::vector<ToastMessage>& toasts() const { return toasts_; }
  // How many of the toasts shown so far said `text`.
  std::size_t timesToasted(std::string_view text) const;
  const ToastMessage* currentToast() const;

 private:
  Log& log_;
  Clock clock_;
  Services services_;
  ComponentRegistry registry_;
  Input input_;
  std::unique_ptr<Scene> scene_;
  std::map<std::string, std::string, std::less<>> config_;
  std::filesystem::path assetsDir_;
  std::filesystem::path dataDir_;
  Vec2 screenSize_{1080, 1920};
  std::string screenName_;
  std::optional<std::string> pendingScreen_;
  std::map<FramePhase, std::vector<std::function<void()>>> hooks_;
  std::vector<ToastMessage> toasts_;
  bool quitRequested_ = false;
  std::map<std::type_index, void*> appServices_;
  ScreenRenderer* renderer_ = nullptr;
  CameraBackdrop cameraBackdrop_;
  std::vector<std::string> pendingCaptures_;
  // Made with the first PNG written in real time.
  std::unique_ptr<PngWriter> pngWriter_;

  void writeCaptures();
  void logWriteFailures();
};

}  // namespace ovrenta
