/*
 * Takes the camera screen from the start of tracking to content hanging on its targets. The
 * handler registered in start asks LoadDataSet for the campaign's database, and continueLoading
 * polls until that has been read. createAugmentedTrackers then readies the target objects,
 * LoadTarget fills each from its catalogue rows, and addVideos adds the extras of a model. The ids
 * read in start go into the file paths built later, so start has to run before any loading.
 * Playing and hiding the content is left to the DefaultTrackableEventHandler put on each target.
 */
#include "ar/Augmented.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/Common.h"
#include "app/ContentStore.h"
#include "ar/DefaultTrackableEventHandler.h"
#include "catalogue/CatalogueDb.h"
#include "platform/arsession/ArSession.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/models/ModelPackage.h"
#include "platform/scene3d/AudioSource.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ParseNumber.h"
#include "platform/system/SoundFileName.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta {

namespace {
// Seconds an error toast stays readable before the screen changes, both on the way back to the
// campaign and on the way to Main.
constexpr double kBackDelay = 3.0;
// How often a database being read in the background is asked whether it is ready.
constexpr double kLoadPoll = 1.0 / 30.0;

// A target's content lies on one plane. Each later content object is lifted off the print by
// this share of the target's larger side, so that it is drawn over the earlier ones in a fixed
// order instead of fighting with them for the same depth.
constexpr float kLayerLift = 0.002f;

// Lifts `content`, just placed under `target`, above the content placed there before it.
void layOver(Object& target, Object& content, float lift) {
  // The count already includes `content`, so this must run after setParent. The first content
  // stays where it is; with a lift of 0.04 the third one has two below it and rises by 0.08.
  std::size_t below = target.childCount() - 1;
  if (below == 0) return;
  Vec3 p = content.localPosition();
  content.setLocalPosition({p.x, p.y + lift * static_cast<float>(below), p.z});
}

// Text that does not parse as a number becomes id 0 instead of stopping the caller.
std::int64_t idOf(const std::string& text) {
  return parseNumber<std::int64_t>(text, NumberText::Loose).value_or(0);
}
}  // namespace

// Null when the run has no tracking engine. The methods reached through the session's own handlers
// use the result unchecked; start, onDestroy and sayIfNoCamera can run without a session and test
// it.
ArSession* Augmented::session() const {
  return runtime().service<ArSession>();
}

ContentStore Augmented::store() const {
  return ContentStore(*comm);
}

// Opens the busy overlay before anything is loaded; the tracking engine's started handler, not
// this method, begins the loading.
void Augmented::start() {
  comm = object().getComponent<Common>();
  isDSLoaded = false;
  comm->openLoader("assets");
  SettingsStore& settings = runtime().settings();
  campaignId_ = settings.getInt("id_Campaign");
  clientId_ = settings.getInt("id_Client");
  campaignID = std::to_string(campaignId_);
  clientID = std::to_string(clientId_);
  ArSession* ar = session();
  if (ar == nullptr) {
    runtime().log().error("no AR tracking engine in this run");
    return;
  }
  // Both handlers capture `this`, so the handles are kept for onDestroy to unregister them before
  // the component goes.
  startedHandle_ = ar->registerStartedHandler([this] { onStarted(); });
  pausedHandle_ = ar->registerPauseHandler([this](bool paused) { OnPaused(paused); });
}

void Augmented::onDestroy() {
  if (ArSession* ar = session()) {
    // Left while the database was still being read: nobody will collect it.
    if (dataSet != nullptr) ar->imageTracker().cancelLoad(*dataSet);
    ar->unregisterHandler(startedHandle_);
    ar->unregisterHandler(pausedHandle_);
  }
}

void Augmented::onStarted() {
  // A camera that cannot hold continuous focus keeps its own.
  (void)session()->setFocusMode(FocusMode::ContinuousAuto);
  // A true result may only mean that the read has begun; a failure found later is reported from
  // the poll in continueLoading.
  if (!LoadDataSet(store().datasetXml(clientId_, campaignId_), StorageType::Absolute))
    failLoading();
}

void Augmented::failLoading() {
  runtime().log().info("Dataset Load Failed");
  // Without its targets the view can show nothing: say so and go back to the campaign.
  comm->closeLoader();
  runtime().showToast(runtime().phrase("Error"));
  object().invoke(kBackDelay, [this] { runtime().loadScreen("Campaign"); });
}

// Sets the focus mode again on resuming; the pause itself needs nothing.
void Augmented::OnPaused(bool paused) {
  if (!paused) (void)session()->setFocusMode(FocusMode::ContinuousAuto);
}

// Stops the tracker, then switches off each active database whose path differs from the wanted
// one. If the wanted one is already active, it is reused: tracking restarts and neither
// continueLoading nor createAugmentedTrackers runs. Paths are compared as plain text, so the same
// file spelled differently counts as another database.
bool Augmented::LoadDataSet(const std::string& dataSetPath, StorageType storageType) {
  Log& log = runtime().log();
  ArImageTracker& tracker = session()->imageTracker();
  tracker.stop();
  for (ArDataSet* ds : tracker.activeDataSets()) {
    log.info("el dataset escogido" + dataSetPath);
    log.info("los disponibles" + ds->path());
    if (ds->path() != dataSetPath) {
      tracker.deactivateDataSet(*ds);
    } else {
      isDSLoaded = true;
    }
  }
  log.info("entra y caarga" + std::to_string(tracker.activeDataSets().size()));
  log.info(std::string("esta cargado?") + (isDSLoaded ? "True" : "False"));
  if (isDSLoaded) {
    log.info("entra si");
    tracker.start();
    comm->closeLoader();
    log.info("Dataset Loaded");
    return true;
  }
  if (!ArImageTracker::exists(dataSetPath, storageType)) {
    log.error("Data set " + dataSetPath + " does not exist.");
    return false;
  }
  // Only the address is kept here. It has to outlive this call because each poll, and onDestroy
  // when cancelling, refers to the same database.
  dataSet = &tracker.createDataSet();
  return continueLoading(dataSetPath, storageType);
}

// Makes one attempt to collect the database and has three outcomes: an error gives false, a read
// still running schedules another call, and a finished read sets up the targets. LoadDataSet makes
// the first call and the timer the later ones, with the same path and storage type each time.
bool Augmented::continueLoading(const std::string& dataSetPath, StorageType storageType) {
  Log& log = runtime().log();
  ArImageTracker& tracker = session()->imageTracker();
  auto loaded = tracker.loadInBackground(*dataSet, dataSetPath, storageType);
  if (!loaded) {
    log.error("Failed to load data set " + dataSetPath + ".");
    log.error(loaded.error().message);
    return false;
  }
  if (!*loaded) {
    // Still being read: the busy overlay stays up and the view goes on; ask again shortly.
    object().invoke(kLoadPoll, [this, dataSetPath, storageType] {
      // The first caller was already told true, so a failure found by a later poll has to be
      // handled here.
      if (!continueLoading(dataSetPath, storageType)) failLoading();
    });
    return true;
  }
  // The database is activated and tracking started before the target objects are prepared from the
  // session's records.
  tracker.activateDataSet(*dataSet);
  tracker.start();
  createAugmentedTrackers(*dataSet);
  log.info("Dataset Loaded");
  return true;
}

// The camera is opened with the campaign's targets; a view that films nothing says why rather
// than staying black (or still) without a word, once a visit: when the camera cannot be opened,
// and when it stops giving pictures later (unplugged, taken by another program).
void Augmented::sayIfNoCamera() {
  ArSession* ar = session();
  if (cameraSaid_ || ar == nullptr || !ar->cameraFailed()) return;
  cameraSaid_ = true;
  runtime().showToast(runtime().phrase("NoCamera"));
}

void Augmented::update() {
  sayIfNoCamera();
}

// Goes through the records of the whole session and passes over those of other databases and those
// without a target object. The overlay closes once the last target has been filled.
void Augmented::createAugmentedTrackers(ArDataSet& loaded) {
  for (ArTrackable* record : session()->trackables()) {
    if (!loaded.contains(*record)) continue;
    Object* target = record->targetObject();
    if (target == nullptr) continue;
    // LoadTarget looks up the catalogue rows by the object's name, so the name must be set first.
    target->setName(record->targetName());
    // The handler also marks a target as filled: an object that already has one gets no second set
    // of content.
    if (target->getComponent<DefaultTrackableEventHandler>() == nullptr) {
      target->addComponent(std::make_unique<DefaultTrackableEventHandler>(),
                           "DefaultTrackableEventHandler");
      LoadTarget(*target, record->target());
    }
    target->setActive(true);
  }
  comm->closeLoader();
}

// Hangs the catalogue's content under one target, in row order, which also decides what is drawn
// on top. A refused file name skips its row, while a model package that cannot be used ends the
// loop and leaves the later rows unplaced.
void Augmented::LoadTarget(Object& target, const ImageTarget& imagTarg) {
  Log& log = runtime().log();
  CatalogueDb db(comm->file_Database, log);
  auto rows = db.targetContent(campaignId_, target.name());
  const ContentStore store = this->store();
  log.info(std::string(CatalogueDb::kTargetContentQuery));
  log.info(store.campaignFolder(clientId_, campaignId_));
  if (!rows) return;  // the statement's error is in the log
  Scene& scene = runtime().scene();
  // A target of 20 by 10 gives a scale of (2, 1, 1), so a template 10 units on a side covers the
  // print exactly. Its larger side, 20, gives a lift of 0.04 per layer.
  Vec3 scale{imagTarg.size.x / 10.0f, 1, imagTarg.size.y / 10.0f};
  const float lift = kLayerLift * std::max(imagTarg.size.x, imagTarg.size.y);
  for (const auto& [id, tipo, asset, transparente] : *rows) {
    if (tipo != type_IMAGE && tipo != type_VIDEO && tipo != type_MODEL) continue;
    // A catalogue value that would reach outside the campaign folder is refused.
    auto file = store.campaignFile(clientId_, campaignId_, asset);
    if (!file) {
      log.error(file.error().message);
      continue;
    }
    if (tipo == type_IMAGE) {
      if (image == nullptr) continue;
      Object& content = scene.instantiate(*image, nullptr);
      content.setLocalScale(scale);
      if (auto* renderer = content.getComponent<MeshRenderer>())
        renderer->material.setMainTexture(comm->LoadJPG(*file), *file);
      content.setParent(&target, KeepPlacement::World);
      layOver(target, content, lift);
    } else if (tipo == type_VIDEO) {
      // Only the exact text "0" picks the plain template; any other value, even an empty one,
      // picks the transparent one.
      Object* templ = transparente == "0" ? video : videoTransp;
      if (templ == nullptr) continue;
      Object& content = scene.instantiate(*templ, nullptr);
      if (auto* player = content.getComponent<VideoPlayer>()) {
        player->url = "file://" + *file;
        player->renderTargets = {&content};
      }
      content.setLocalScale(scale);
      content.setParent(&target, KeepPlacement::World);
      layOver(target, content, lift);
    } else {
      auto package = ModelPackage::load(*store.modelPackage(clientId_, campaignId_, asset));
      if (!package) {
        log.error("the model package failed to load: " + package.error().message);
        return;
      }
      // The package loaded but lacks the expected model. Unlike a failed load, which is only
      // logged, this ends the visit and leads to Main.
      if (!package->contains("modelo3d")) {
        comm->closeLoader();
        runtime().showToast(runtime().phrase("Error"));
        object().startTask(loadMain());
        return;
      }
      Object* model = package->take("modelo3d", scene, nullptr);
      package->release();
      // Models are parented by their local placement and get no scale from the target's size,
      // unlike pictures and videos.
      model->setParent(&target, KeepPlacement::Local);
      layOver(target, *model, lift);
      // The model must be in the scene by now, because addVideos finds its parts by name there.
      addVideos(id, model);
    }
  }
}

// Handles each extra by its file name: a sound becomes a child of the model, anything else is
// taken as a video for the model part that bears the same name as the file. A row that cannot be
// used is passed over and the rest go on.
void Augmented::addVideos(const std::string& idTarget, Object* model) {
  Log& log = runtime().log();
  CatalogueDb db(comm->file_Database, log);
  auto rows = db.targetExtras(idOf(idTarget));
  if (!rows) return;
  const ContentStore store = this->store();
  for (const auto& [asset, propiedad] : *rows) {
    auto name = plainFileName(asset, "extra asset");
    if (!name) {
      log.error(name.error().message);
      continue;
    }
    auto file = store.campaignFile(clientId_, campaignId_, *name);
    if (isSoundFileName(asset)) {
      if (model == nullptr) continue;
      auto sound = std::make_unique<AudioSource>();
      sound->clip = "file://" + *file;
      sound->loop = propiedad != "0";
      // Nothing is played here; the target's handler starts the sources below it when the target
      // is found.
      model->addChild(asset).addComponent(std::move(sound), "AudioSource");
      continue;
    }
    // The search covers the whole scene, inactive objects included.
    Object* screen = runtime().scene().find(asset, Inactive::Include);
    if (screen == nullptr) {
      log.error("addVideos: no model part named " + asset + " for target " + idTarget);
      continue;
    }
    if (videoEmpty == nullptr) continue;
    // The carrier only holds the player; the video is drawn on `screen`, whose material is
    // replaced to suit a plain or a transparent video.
    Object& carrier = runtime().scene().instantiate(*videoEmpty, nullptr);
    carrier.setParent(screen, KeepPlacement::World);
    MaterialAsset* material = propiedad == "0" ? VideoNormal : VIdeoTransp;
    if (auto* renderer = screen->getComponent<MeshRenderer>(); renderer && material)
      renderer->material = material->material;
    if (auto* player = carrier.getComponent<VideoPlayer>()) {
      player->url = "file://" + *file;
      player->renderTargets = {screen};
    }
  }
}

// Waits without blocking the view, then changes the screen. It runs as a task of this object.
Task Augmented::loadMain() {
  co_await seconds(kBackDelay);
  runtime().loadScreen("Main");
  runtime().showToast(runtime().phrase("Error"));
}

void Augmented::goBack() {
  runtime().loadScreen("Campaign");
}

void Augmented::dump(nlohmann::json& out) const {
  out["clientID"] = clientID;
  out["campaignID"] = campaignID;
  out["isDSLoaded"] = isDSLoaded;
  // Null when an already active database was reused, since only a fresh load sets dataSet;
  // isDSLoaded is true in that case and stays false after a fresh load.
  out["dataSet"] = dataSet != nullptr ? nlohmann::json(dataSet->path()) : nlohmann::json(nullptr);
}

// The fields named here are the ones a layout can wire; `comm` is not among them because start
// finds it on the same object.
void Augmented::registerKind(ComponentRegistry& registry) {
  registry.add<Augmented>("Augmented")
      .field("image", &Augmented::image)
      .field("video", &Augmented::video)
      .field("videoTransp", &Augmented::videoTransp)
      .field("videoEmpty", &Augmented::videoEmpty)
      .field("VideoNormal", &Augmented::VideoNormal)
      .field("VIdeoTransp", &Augmented::VIdeoTransp)
      .method("goBack", &Augmented::goBack);
}

}  // namespace ovrenta
