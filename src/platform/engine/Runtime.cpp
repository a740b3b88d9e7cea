/*
 * Runs the app's frame loop and carries out what was asked for during a frame at a fixed point in
 * it. Screen loads and captures are only queued by their callers; frame() writes captures after
 * rendering and changes the screen last. PNG writing depends on the clock mode: a writer object in
 * real time, a direct call otherwise. Failures of that writer are collected and logged at the
 * start of a later frame or by finishWrites().
 */
#include "platform/engine/Runtime.h"

#include <algorithm>

#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/media/Picture.h"
#include "platform/media/PngWriter.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Files.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/system/Phrases.h"

namespace ovrenta {

// Defined here because the unique_ptr members need complete service types to destroy them, and the
// header only declares those types.
Runtime::Services::Services() = default;
Runtime::Services::~Services() = default;
Runtime::Services::Services(Services&&) noexcept = default;
Runtime::Services& Runtime::Services::operator=(Services&&) noexcept = default;

// Members are built in declaration order, so while the scene is constructed the services, registry
// and input exist, but the configuration and everything declared after it do not.
Runtime::Runtime(Log& log, TimeMode time, Services services)
    : log_(log),
      clock_(time),
      services_(std::move(services)),
      scene_(std::make_unique<Scene>(*this)) {}

Runtime::~Runtime() {
  // Components may still reach services while they are destroyed.
  scene_->clear();
  // Comes after the clearing so that pictures handed over by dying components are written too.
  finishWrites();
}

std::string Runtime::phrase(std::string_view name) const {
  if (!services_.phrases) return std::string(name);
  return services_.phrases->text(name);
}

// An unknown key and a key set to an empty text look the same to the caller.
std::string Runtime::config(std::string_view key) const {
  auto it = config_.find(key);
  return it != config_.end() ? it->second : std::string();
}

// A later call in the same frame replaces the earlier one.
void Runtime::loadScreen(std::string name) {
  pendingScreen_ = std::move(name);
}

Result<void> Runtime::loadScreenNow(const std::string& name) {
  // Drops a queued request, so an immediate load is not followed by an older one.
  pendingScreen_.reset();
  scene_->clearScreen();
  screenName_ = name;
  auto file = assetsDir_ / "layouts" / (name + ".json");
  auto loaded = LayoutLoader::loadFile(file, *scene_);
  if (!loaded) {
    log_.error("cannot load screen " + name + ": " + loaded.error().message);
  } else {
    log_.info("screen " + name);
  }
  // These run after a failed load too, so a hook cannot count on the layout's objects being there.
  for (auto& hook : hooks_[FramePhase::ScreenLoaded]) hook();
  return loaded;
}

// Hooks run in the order added and are never removed, so whatever they capture must last as long
// as frames run.
void Runtime::addHook(FramePhase phase, std::function<void()> hook) {
  hooks_[phase].push_back(std::move(hook));
}

void Runtime::frame() {
  clock_.beginFrame();
  logWriteFailures();
  if (services_.http) services_.http->pump();
  input_.beginFrame();
  for (auto& hook : hooks_[FramePhase::Input]) hook();
  scene_->startPending();
  scene_->updateAll();
  scene_->resumeTasks();
  for (auto& hook : hooks_[FramePhase::Layout]) hook();
  for (auto& hook : hooks_[FramePhase::Render]) hook();
  // After the render hooks, so the picture shows this frame. A capture requested by an
  // end-of-frame task waits for the next frame.
  writeCaptures();
  scene_->resumeEndOfFrameTasks();
  scene_->destroyPending();
  if (pendingScreen_) {
    // Moved to a local because loadScreenNow resets pendingScreen_, which would destroy the string
    // its parameter refers to.
    std::string next = std::move(*pendingScreen_);
    pendingScreen_.reset();
    (void)loadScreenNow(next);
  }
}

void Runtime::captureScreen(std::string fileName) {
  pendingCaptures_.push_back(std::move(fileName));
}

void Runtime::writeCaptures() {
  if (pendingCaptures_.empty()) return;
  // Takes the whole queue and leaves it empty, so each request is tried once, even if it fails.
  auto names = std::move(pendingCaptures_);
  pendingCaptures_.clear();
  auto fail = [&](const std::string& name, const std::string& why) {
    log_.error("screen capture " + name + ": " + why);
  };
  // One frame is read for all requests; this error stands when there is no renderer.
  Result<Picture> frame = std::unexpected(Error{"no renderer"});
  if (renderer_ != nullptr) frame = renderer_->readFrame();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!files::isPlainFileName(name)) {
      fail(name, "not a plain file name");
      continue;
    }
    if (!frame) {
      fail(name, frame.error().message);
      continue;
    }
    // Only the last name may take the frame: with three names, the first two get copies.
    Picture picture = i + 1 < names.size() ? *frame : std::move(*frame);
    writePng(std::move(picture), {dataDir_ / name}, "screen capture " + name);
  }
}

bool Runtime::writePng(Picture picture, std::vector<std::filesystem::path> files,
                       std::string what) {
  // True here means only that the picture was handed over; a later failure shows up in the log
  // alone.
  if (clock_.mode() == TimeMode::Real) {
    if (!pngWriter_) pngWriter_ = std::make_unique<PngWriter>();
    pngWriter_->write(std::move(picture), std::move(files), std::move(what));
    return true;
  }
  const auto failures = writePngFiles(picture, files, what);
  for (const auto& failure : failures) log_.error(failure);
  return failures.empty();
}

void Runtime::finishWrites() {
  if (!pngWriter_) return;
  // The failures are fetched only after the writer has finished, as no further frame may come to
  // log them.
  pngWriter_->finish();
  logWriteFailures();
}

void Runtime::logWriteFailures() {
  if (!pngWriter_) return;
  for (const auto& failure : pngWriter_->takeFailures()) log_.error(failure);
}

void Runtime::pause(bool paused) {
  scene_->broadcastPause(paused);
  // Time away is not played: videos and timers go on from where they were.
  if (!paused) clock_.skipGap();
}

// Only tells the components and sets a flag; whoever runs the loop has to check quitRequested().
void Runtime::quit() {
  scene_->broadcastQuit();
  quitRequested_ = true;
}

// Toasts stay in the list after they expire, which lets timesToasted() count over the whole run.
void Runtime::showToast(std::string text, double duration) {
  toasts_.push_back(ToastMessage{std::move(text), clock_.now(), duration});
}

std::size_t Runtime::timesToasted(std::string_view text) const {
  return static_cast<std::size_t>(std::count_if(
      toasts_.begin(), toasts_.end(), [&](const ToastMessage& t) { return t.text == text; }));
}

const ToastMessage* Runtime::currentToast() const {
  if (toasts_.empty()) return nullptr;
  // Only the newest toast counts. After one at 10 for 5 seconds and another at 11 for 2 seconds,
  // nothing is current at 13.5. The pointer holds until the next showToast().
  const ToastMessage& last = toasts_.back();
  return clock_.now() <= last.shownAt + last.duration ? &last : nullptr;
}

}  // namespace ovrenta
