/*
 * Builds and clears the link buttons as targets come and go. DefaultTrackableEventHandler calls
 * onTrack once per sighting and onLost when the target goes; onTrack reads the link rows and makes
 * one button for each under `buttonTools`, using the ids read in start to find the pictures.
 */
#include "ar/Links.h"

#include "app/Common.h"
#include "app/ContentStore.h"
#include "catalogue/CatalogueDb.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/store/SettingsStore.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Links::start() {
  campaignId = runtime().settings().getInt("id_Campaign");
  clientId = runtime().settings().getInt("id_Client");
}

void Links::onTrack(const std::string& tracker) {
  Log& log = runtime().log();
  log.info(tracker);
  if (comm == nullptr) {
    log.error("Links: the layout wires no Common");
    return;
  }
  CatalogueDb db(comm->file_Database, log);
  auto rows = db.targetLinks(tracker);
  log.info(std::string(CatalogueDb::kTargetLinksQuery));
  if (!rows || button == nullptr || buttonTools == nullptr) return;
  const ContentStore store(*comm);
  for (const auto& [asset, url] : *rows) {
    Object& made = runtime().scene().instantiate(*button, nullptr);
    // The listener keeps its own copy of the address, because the rows are gone when the button is
    // tapped.
    if (auto* tap = made.getComponentInChildren<Button>(Inactive::Include))
      tap->addListener([this, url] { openLink(url); });
    // A link without a picture names the campaign folder; a name that would reach outside
    // the folder is refused.
    std::string path = store.campaignFolder(clientId, campaignId);
    std::shared_ptr<const Picture> picture;
    if (auto plain = plainFileName(asset, "link picture")) {
      path = *store.campaignFile(clientId, campaignId, *plain);
      picture = LoadJPG(path);
    } else if (!asset.empty()) {
      log.error(plain.error().message);
    }
    log.info(path);
    // Without a usable picture the button is still made, with a null texture.
    if (Object* first = made.child(0))
      if (auto* raw = first->getComponent<RawImage>()) raw->setTexture(picture, path);
    made.setParent(buttonTools, KeepPlacement::World);
    // Parenting with the world placement kept can change the local scale, so it is reset
    // afterwards.
    made.setLocalScale({1, 1, 1});
  }
}

void Links::onLost(const std::string&) {
  if (buttonTools == nullptr) return;
  // The target's name is not used: all buttons go, whichever target they were made for.
  for (const auto& child : buttonTools->children()) child->destroy();
}

void Links::openLink(const std::string& url) {
  // Only http and https addresses reach the browser.
  openWebPage(runtime(), url);
}

std::shared_ptr<const Picture> Links::LoadJPG(const std::string& filePath) const {
  return loadPictureFile(filePath, runtime().log());
}

}  // namespace ovrenta
