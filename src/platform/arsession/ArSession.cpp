#include "platform/arsession/ArSession.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Scene.h"
#include "platform/scene3d/Camera.h"

namespace ovrenta {

namespace {

constexpr std::string_view kCameraName = "ARCamera";
constexpr std::string_view kTargetObjectName = "ImageTarget";

Vec3 rotateBy(const std::array<double, 4>& q, Vec3 v) {
  double w = q[0], x = q[1], y = q[2], z = q[3];
  double tx = 2 * (y * v.z - z * v.y);
  double ty = 2 * (z * v.x - x * v.z);
  double tz = 2 * (x * v.y - y * v.x);
  return {static_cast<float>(v.x + w * tx + (y * tz - z * ty)),
          static_cast<float>(v.y + w * ty + (z * tx - x * tz)),
          static_cast<float>(v.z + w * tz + (x * ty - y * tx))};
}

// The tracker's camera looks down +z with y down the picture; the engine's camera looks down
// +Z with +Y up. A target lies in the engine's X-Z plane with +Y out of the print and +Z
// towards its top edge, as a flat 10 x 10 content square does.
struct EnginePose {
  Vec3 position;
  Quat rotation;
};

EnginePose toEngine(const TargetPose& pose) {
  auto flip = [](Vec3 v) { return Vec3{v.x, -v.y, v.z}; };
  Vec3 up = flip(rotateBy(pose.rotation, {0, 0, -1}));
  Vec3 forward = flip(rotateBy(pose.rotation, {0, -1, 0}));
  Vec3 p{static_cast<float>(pose.position[0]), static_cast<float>(pose.position[1]),
         static_cast<float>(pose.position[2])};
  return {flip(p), Quat::lookRotation(forward, up)};
}

// The vertical field of view, in degrees, that makes the 3D camera project as the real one does
// on its picture drawn to cover the screen: scaled by s = max(screen / frame) on both axes and
// centred, so the screen shows screen.y / s rows of the frame. The principal point is taken to
// be at the frame's centre, where our sources put it (the synthetic camera, and the default we
// assume for webcams and video files); a calibrated camera off centre would need the picture
// shifted by its offset, which the backdrop does not do.
float coveringFieldOfView(const CameraView& view, Vec2 screen) {
  double s = std::max(screen.x / view.width, screen.y / view.height);
  double rows = screen.y / s;
  return static_cast<float>(2 * std::atan(rows / 2 / view.fy) * 180 / std::numbers::pi);
}

}  // namespace

ArSession::ArSession(std::unique_ptr<TrackerBackend> backend, Log& log)
    : backend_(std::move(backend)), log_(log) {
  backend_->onStateReport([this](std::size_t index, int previous) { onReport(index, previous); });
}

// Outlives the runtime it was attached to, so that target objects destroyed with the last
// screen can still reach their records.
ArSession::~ArSession() = default;

void ArSession::attach(Runtime& runtime) {
  runtime_ = &runtime;
  runtime.setService(this);
  runtime.addHook(FramePhase::Input, [this] { frame(); });
  runtime.addHook(FramePhase::ScreenLoaded, [this] { screenLoaded(); });
}

void ArSession::screenLoaded() {
  // The camera view of the last screen has closed: what it found is lost. An AR screen starts
  // the tracker again once it has chosen its database.
  if (backend_->running()) backend_->stop();
  anchor_ = nullptr;
  syncScreen();
}

void ArSession::syncScreen() {
  if (runtime_ == nullptr) return;
  arCamera_ = runtime_->scene().find(kCameraName, Inactive::Include);
  bool up = arCamera_ != nullptr;
  if (up != arScreenUp_) {
    arScreenUp_ = up;
    // Only a camera view shows the camera's picture; other screens draw over black.
    if (up)
      runtime_->setCameraBackdrop([this] { return backend_->cameraPicture(); });
    else
      runtime_->setCameraBackdrop(nullptr);
    for (auto& t : trackables_) {
      if (t->object_ == nullptr) continue;
      if (up) {
        t->object_->setActive(t->activeOnArScreen_ && databaseActive(t->databaseId()));
      } else {
        t->activeOnArScreen_ = t->object_->activeSelf();
        t->object_->setActive(false);
      }
    }
  }
  ensureTargetObjects();
}

int ArSession::registerStartedHandler(std::function<void()> handler) {
  int handle = nextHandle_++;
  long frame = runtime_ != nullptr ? runtime_->clock().frameCount() : 0;
  started_.push_back({handle, frame, std::move(handler)});
  return handle;
}

int ArSession::registerPauseHandler(std::function<void(bool)> handler) {
  int handle = nextHandle_++;
  pauseHandlers_.emplace_back(handle, std::move(handler));
  return handle;
}

void ArSession::unregisterHandler(int handle) {
  std::erase_if(started_, [&](const Started& s) { return s.handle == handle; });
  std::erase_if(pauseHandlers_, [&](const auto& p) { return p.first == handle; });
}

void ArSession::pause(bool paused) {
  auto handlers = pauseHandlers_;
  for (const auto& [handle, handler] : handlers) handler(paused);
}

bool ArSession::setFocusMode(FocusMode mode) {
  focus_ = mode;
  return true;
}

std::vector<ArTrackable*> ArSession::trackables() const {
  std::vector<ArTrackable*> out;
  for (const auto& t : trackables_) out.push_back(t.get());
  return out;
}

ArTrackable* ArSession::trackableOn(const Object& object) const {
  for (const auto& t : trackables_)
    if (t->object_ == &object) return t.get();
  return nullptr;
}

void ArSession::syncRecords() {
  auto records = backend_->records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i < trackables_.size()) {
      trackables_[i]->record_ = records[i];
    } else {
      trackables_.push_back(std::unique_ptr<ArTrackable>(new ArTrackable(*this, i, records[i])));
    }
  }
}

void ArSession::onReport(std::size_t index, int previous) {
  syncRecords();
  if (index >= trackables_.size()) return;
  ArTrackable& t = *trackables_[index];
  t.report(previous, t.record_.state);
}

void ArSession::switchOffTargetObjects(int database) {
  for (auto& t : trackables_) {
    if (t->databaseId() != database) continue;
    t->activeOnArScreen_ = false;
    if (t->object_ != nullptr) t->object_->setActive(false);
  }
}

bool ArSession::databaseActive(int database) const {
  return std::any_of(activeOrder_.begin(), activeOrder_.end(),
                     [&](const ArDataSet* d) { return d->id_ == database; });
}

void ArSession::ensureTargetObjects() {
  if (runtime_ == nullptr || !arScreenUp_) return;
  Scene& scene = runtime_->scene();
  for (auto& t : trackables_) {
    if (t->object_ != nullptr) continue;
    Object& o = scene.createObject(std::string(kTargetObjectName));
    o.setActive(false);
    o.addComponent(std::make_unique<TrackingRecordLink>(t.get()), "TrackingRecord");
    scene.keepOnLoad(o);
    t->object_ = &o;
  }
}

void ArSession::placeObjects() {
  if (runtime_ == nullptr) return;
  auto followed = [](const ArTrackable* t) {
    return t != nullptr && t->object_ != nullptr && t->enabled() && t->state() >= 2;
  };
  if (!followed(anchor_)) {
    anchor_ = nullptr;
    for (auto& t : trackables_) {
      if (followed(t.get())) {
        anchor_ = t.get();
        break;
      }
    }
  }
  if (anchor_ == nullptr) return;  // nothing followed: the camera stays where it is
  Object* camera = arCamera_;
  // While a target is switched off its content has been lifted into the scene, and the camera
  // is the user's to move around it: the found targets are placed in front of the camera where
  // it stands instead of the camera being put back in front of the first of them.
  const bool cameraHeld = camera != nullptr && std::ranges::any_of(trackables_, [](const auto& t) {
                            return t->object_ != nullptr && !t->enabled();
                          });
  Quat cameraRotation;
  Vec3 cameraPosition;
  if (cameraHeld) {
    cameraRotation = camera->rotation();
    cameraPosition = camera->position();
  } else {
    EnginePose a = toEngine(anchor_->pose());
    cameraRotation = a.rotation.inverse();
    cameraPosition = -cameraRotation.rotate(a.position);
    if (camera != nullptr) {
      camera->setPosition(cameraPosition);
      camera->setRotation(cameraRotation);
    }
  }
  for (auto& t : trackables_) {
    if (!followed(t.get())) continue;
    if (t.get() == anchor_ && !cameraHeld) {
      t->object_->setPosition({0, 0, 0});
      t->object_->setRotation(Quat::identity());
      continue;
    }
    EnginePose p = toEngine(t->pose());
    t->object_->setPosition(cameraPosition + cameraRotation.rotate(p.position));
    t->object_->setRotation(cameraRotation * p.rotation);
  }
}

void ArSession::frame() {
  // Screens made by hand (without a screen load) are noticed here.
  syncScreen();
  long now = runtime_->clock().frameCount();
  // Registered on an earlier frame: the engine has started by now.
  std::vector<Started> due;
  for (auto it = started_.begin(); it != started_.end();) {
    if (it->frame < now) {
      due.push_back(std::move(*it));
      it = started_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& s : due) s.call();
  backend_->step(runtime_->clock().now());
  syncRecords();
  placeObjects();
  matchCameraView();
}

void ArSession::matchCameraView() {
  if (!arScreenUp_) return;
  CameraView view = backend_->cameraView();
  Vec2 screen = runtime_->screenSize();
  if (!view.valid() || screen.x <= 0 || screen.y <= 0) return;
  Camera* camera = arCamera_ != nullptr ? arCamera_->getComponent<Camera>() : nullptr;
  if (camera != nullptr) camera->fieldOfView = coveringFieldOfView(view, screen);
}

nlohmann::json ArSession::dump() const {
  auto out = nlohmann::json::array();
  for (const auto& t : trackables_) {
    std::string database;
    for (const auto& d : dataSets_)
      if (d->id_ == t->databaseId()) database = d->path_;
    const auto& pose = t->pose();
    auto corners = nlohmann::json::array();
    for (const auto& c : t->corners()) corners.push_back({c.x, c.y});
    out.push_back({{"target", t->targetName()},
                   {"database", database},
                   {"state", t->state()},
                   {"enabled", t->enabled()},
                   {"object", t->object_ != nullptr ? nlohmann::json(t->object_->path())
                                                    : nlohmann::json(nullptr)},
                   {"size", {t->target().size.x, t->target().size.y}},
                   {"pose", {{"position", pose.position}, {"rotation", pose.rotation}}},
                   {"corners", std::move(corners)},
                   {"frame", t->record_.frame}});
  }
  return out;
}

}  // namespace ovrenta
