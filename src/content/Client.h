#pragma once

#include <random>
#include <string>
#include <vector>

#include "app/ScreenEntries.h"
#include "content/ChainProgress.h"
#include "platform/engine/Component.h"
#include "platform/engine/Task.h"
#include "platform/system/Error.h"

namespace ovrenta {

class Common;
class ComponentRegistry;
class CatalogueDb;
class Object;
class RawImage;
class Text;

// The client screen: the client's picture, logo and name and a grid of its
// campaigns. With a connection every visit fetches the picture, the logo and
// each campaign thumbnail again, one after the other (the thumbnail chain);
// each replaces its stored copy only once it has arrived, and one that cannot
// be fetched is logged and passed over, so every campaign stays reachable.
// Without a connection the screen shows what the store holds.
class Client : public Component, public ClientEntry {
 public:
  // Download kinds of the thumbnail chain.
  static constexpr int type_IMAGE = 1;
  static constexpr int type_IMAGE_CAMPAIGN = 2;
  static constexpr int type_IMAGE_LOGO = 4;
  // List modes.
  static constexpr int mode_Load = 0;
  static constexpr int mode_Download = 1;

  // One listed campaign, as the catalogue gives it.
  struct Campaign {
    std::string id;
    std::string name;
  };

  Common* comm = nullptr;
  int clientID = 0;
  // Wired in the layout.
  RawImage* clientImage = nullptr;
  RawImage* logoImage = nullptr;
  Text* business = nullptr;
  // The campaign item template: child 0 has a child 1 with the background
  // image; that one's child 0 is the thumbnail and its child 2 holds the
  // name text as child 0.
  Object* campaign = nullptr;
  Object* campaignRoot = nullptr;

  int curImage = 0;
  std::vector<Campaign> campaignImages;

  void start() override;
  void dump(nlohmann::json& out) const override;

  void downloadImage(bool hasConection) override;
  void loadCampaigns(int mode);
  void eliminarThumbs();
  void setCampaigns();
  void setImage();
  void loadContent();
  void openCampaign(std::string idCampaign);

  static void registerKind(ComponentRegistry& registry);

 private:
  Task downloadclientImage(int type, std::string url, std::string savePath);
  Task loadMain();
  // Starts the download of the thumbnail at `curImage` and advances it.
  void downloadThumb();
  // Ends the chain as a failed download does; `reason` goes to the log.
  void failChain(const std::string& reason);
  // Ends the chain after a failure that its callee has logged already.
  void abandonChain();
  // The stored thumbnail of a listed campaign; an error for an id that
  // cannot name a folder.
  Result<std::string> thumbPath(const Campaign& entry) const;
  CatalogueDb catalogue() const;

  ChainProgress progress_;
  // This visit found a connection.
  bool online_ = false;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace ovrenta
