#pragma once

#include <string>

#include "platform/arsession/ArImageTracker.h"
#include "platform/engine/Component.h"
#include "platform/engine/Task.h"

namespace ovrenta {

class ArDataSet;
class ArSession;
class Common;
class ContentStore;
class MaterialAsset;
class Object;
struct ImageTarget;

// The camera screen's controller: makes the campaign's target database the only active one
// once the tracking engine has started, prepares a target object per image target and hangs
// each target's content under it.
class Augmented : public Component {
 public:
  Common* comm = nullptr;
  std::string clientID;
  std::string campaignID;
  inline static const std::string type_IMAGE = "image";
  inline static const std::string type_VIDEO = "video";
  inline static const std::string type_MODEL = "model";
  // Content templates and materials, wired in the layout.
  Object* image = nullptr;
  Object* video = nullptr;
  Object* videoTransp = nullptr;
  Object* videoEmpty = nullptr;
  MaterialAsset* VideoNormal = nullptr;
  MaterialAsset* VIdeoTransp = nullptr;
  ArDataSet* dataSet = nullptr;
  bool isDSLoaded = false;

  void start() override;
  void update() override;
  void onDestroy() override;
  void dump(nlohmann::json& out) const override;

  void OnPaused(bool paused);
  // False when the database cannot be loaded; true when it is, or is being read and will be
  // set up once it is.
  bool LoadDataSet(const std::string& dataSetPath, StorageType storageType);
  void createAugmentedTrackers(ArDataSet& dataSet);
  void LoadTarget(Object& target, const ImageTarget& imagTarg);
  // Extras that are sound files (by their name's ending) play from `model` instead of
  // showing on a part: once when `propiedad` is "0", looping otherwise.
  void addVideos(const std::string& idTarget, Object* model = nullptr);
  Task loadMain();
  void goBack();

  static void registerKind(class ComponentRegistry& registry);

 private:
  void onStarted();
  bool continueLoading(const std::string& dataSetPath, StorageType storageType);
  void failLoading();
  void sayIfNoCamera();
  ArSession* session() const;
  ContentStore store() const;

  int clientId_ = 0;
  int campaignId_ = 0;
  bool cameraSaid_ = false;
  int startedHandle_ = 0;
  int pausedHandle_ = 0;
};

}  // namespace ovrenta
