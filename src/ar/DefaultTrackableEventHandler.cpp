#include "ar/DefaultTrackableEventHandler.h"

#include <nlohmann/json.hpp>

#include "ar/CurrentTracker.h"
#include "ar/Links.h"
#include "platform/arsession/ArSession.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/AudioSource.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Collider.h"
#include "platform/scene3d/LegacyAnimation.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/ui/Widgets.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta {

namespace {
// Everything the handler switches, listed before anything changes.
struct Switched {
  std::vector<AudioSource*> audio;
  std::vector<LegacyAnimation*> animations;
  std::vector<VideoPlayer*> players;
  std::vector<MeshRenderer*> renderers;
  std::vector<Collider*> colliders;
  std::vector<Canvas*> canvases;

  explicit Switched(const Object& o)
      : audio(o.getComponentsInChildren<AudioSource>(Inactive::Skip)),
        animations(o.getComponentsInChildren<LegacyAnimation>(Inactive::Skip)),
        players(o.getComponentsInChildren<VideoPlayer>(Inactive::Skip)),
        renderers(o.getComponentsInChildren<MeshRenderer>(Inactive::Include)),
        colliders(o.getComponentsInChildren<Collider>(Inactive::Include)),
        canvases(o.getComponentsInChildren<Canvas>(Inactive::Include)) {}

  void enable(bool on) const {
    for (auto* r : renderers) r->setEnabled(on);
    for (auto* c : colliders) c->setEnabled(on);
    for (auto* c : canvases) c->setEnabled(on);
  }
};

// Detected, tracked and extended tracked.
bool isFound(int state) {
  return state >= 2 && state <= 4;
}

Object* mainCameraObject(Runtime& runtime) {
  Camera* camera = Camera::main(runtime.scene());
  return camera != nullptr ? &camera->object() : nullptr;
}
}  // namespace

void DefaultTrackableEventHandler::start() {
  ArSession* ar = runtime().service<ArSession>();
  trackable = ar != nullptr ? ar->trackableOn(object()) : nullptr;
  if (trackable == nullptr) return;
  handle_ = trackable->registerStateHandler(
      [this](int previous, int current) { OnTrackableStateChanged(previous, current); });
  // Templates come with every renderer on, and no tracker reports "no pose" before it has
  // seen anything: content starts as a loss leaves it, or shown when its target was found
  // before this handler was listening.
  if (isFound(trackable->state()))
    OnTrackableStateChanged(0, trackable->state());
  else
    OnTrackingLost();
}

void DefaultTrackableEventHandler::onDestroy() {
  if (trackable != nullptr) trackable->unregisterStateHandler(handle_);
  trackable = nullptr;
}

void DefaultTrackableEventHandler::OnTrackableStateChanged(int previous, int newStatus) {
  if (trackable == nullptr) return;
  const std::string name = trackable->targetName();
  Object* cameraObject = mainCameraObject(runtime());
  CurrentTracker* current =
      cameraObject != nullptr ? cameraObject->getComponent<CurrentTracker>() : nullptr;
  Links* links = cameraObject != nullptr ? cameraObject->getComponent<Links>() : nullptr;
  if (isFound(newStatus)) {
    runtime().log().info("Trackable " + name + " found");
    if (current != nullptr) current->currentTarget = trackable;
    // Detected then tracked is one sighting: its videos keep playing and its link buttons
    // are not made twice.
    if (isFound(previous)) return;
    OnTrackingFound();
    if (links != nullptr) links->onTrack(name);
    return;
  }
  if (previous == 3 && newStatus == 0) runtime().log().info("Trackable " + name + " lost");
  if (current != nullptr) current->currentTarget = nullptr;
  OnTrackingLost();
  if (links != nullptr) links->onLost(name);
}

void DefaultTrackableEventHandler::OnTrackingFound() {
  Switched s(object());
  for (auto* a : s.audio) a->play();
  for (auto* a : s.animations) a->play();
  for (auto* p : s.players) {
    p->setEnabled(true);
    // Loading the URL again starts the video from its beginning.
    p->unload();
    p->load();
    p->play();
  }
  s.enable(true);
}

void DefaultTrackableEventHandler::OnTrackingLost() {
  Switched s(object());
  for (auto* a : s.audio) a->stop();
  for (auto* a : s.animations) a->stop();
  for (auto* p : s.players) p->unload();
  s.enable(false);
}

void DefaultTrackableEventHandler::dump(nlohmann::json& out) const {
  out["target"] = trackable != nullptr ? nlohmann::json(trackable->targetName()) : nlohmann::json();
}

}  // namespace ovrenta
