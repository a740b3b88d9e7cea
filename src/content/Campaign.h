#pragma once

#include <string>
#include <vector>

#include "app/ScreenEntries.h"
#include "content/ChainProgress.h"
#include "platform/engine/Component.h"
#include "platform/engine/Task.h"
#include "platform/system/Error.h"

namespace ovrenta {

enum class DownloadKind;
class Common;
class ComponentRegistry;
class CatalogueDb;
class ContentStore;
class Dropdown;
class Object;

// The campaign screen: makes one campaign's AR content available on the
// device and shows its picture. A campaign that is new, or whose catalogue
// version rose while a connection is there, is fetched whole in one chain
// (picture, target database, each target's asset, each extra asset), and
// the version marker is written last. A newer version is fetched into a
// staging folder beside the stored one and swapped in only when it arrived
// whole, so a failed refresh leaves the older version usable. An extra that
// cannot be fetched is logged and left out; the next visit with a connection
// fetches the extras still missing. From the shown screen the user opens
// the AR view or the target page, removes the content or goes back.
class Campaign : public Component, public CampaignEntry {
 public:
  // Download kinds of the content chain.
  static constexpr int type_IMAGE = 1;
  static constexpr int type_DATASET_DAT = 2;
  static constexpr int type_DATASET_XML = 3;
  static constexpr int type_TARGET = 4;
  static constexpr int type_EXTRA = 5;

  // A row of the campaign's targets.
  struct Target {
    std::string id;
    std::string assetFileName;
    std::string type;
  };
  // A row of the campaign's extras, links included.
  struct ExtraAsset {
    std::string id;
    std::string assetFileName;
    std::string transparent;
    std::string targetID;
    std::string campaignID;
  };

  Common* comm = nullptr;
  std::string clientID;
  std::string campaignID;
  // Wired in the layout: a raw image with an aspect-ratio fitter, and the options menu.
  Object* campaignImage = nullptr;
  Dropdown* m_Dropdown = nullptr;

  std::string curTargetURL;
  std::vector<Target> targets;
  std::vector<ExtraAsset> extras;
  int curTarget = 0;
  int curExtra = 0;

  void start() override;
  void onDestroy() override;
  void dump(nlohmann::json& out) const override;

  void downloadContent(bool hasConnection) override;
  bool isNewVersion(const std::string& path);
  void startDownload();
  void setVersion();
  void setTargetURL();
  void loadContent();
  void setImage();

  void loadTargetAssets();
  void ExtraAssets();
  void clearAssets(bool goback);
  void opcionesMenu(int index);
  void openTargets();
  void openRA();
  void goBack();
  void LoadMain();

  static void registerKind(ComponentRegistry& registry);

 private:
  // The content download task; its success continues the chain by `type`.
  Task downloadContent(std::string url, std::string savePath, int type);
  Task loadMain();
  // Compose the download of the entry at `curTarget` / `curExtra`, advance
  // the position and start it; a catalogue value that cannot be a file name
  // ends the chain instead.
  void fetchTarget();
  void fetchExtra();
  // What the running chain fetches, and so where it writes and how it ends.
  enum class Chain {
    // Every file, into the campaign folder.
    Whole,
    // Every file of a newer version, into the staging folder.
    Refresh,
    // The extras missing from a complete campaign, into its folder.
    MissingExtras,
  };
  // Sweeps what earlier runs left half-written and sets where `chain` writes.
  void beginChain(Chain chain);
  // Starts fetching the extras missing from the stored campaign; false when none is missing.
  bool fetchMissingExtras();
  // The last file of the chain has arrived.
  void endChain();
  // Puts the staging folder, marker included, in the campaign folder's place.
  Result<void> swapIn();
  // Ends the chain as a failed download does; `reason` goes to the log. The
  // stored campaign is shown when one is complete, else the start screen follows.
  void failChain(const std::string& reason);
  // Ends the chain after a failure that its callee has logged already.
  void abandonChain();
  ContentStore store() const;
  DownloadKind kindOf(int type) const;
  CatalogueDb catalogue() const;

  int clientId_ = 0;
  int campaignId_ = 0;
  bool removing_ = false;
  Chain chain_ = Chain::Whole;
  std::string chainFolder_;
  ChainProgress progress_;
};

}  // namespace ovrenta
