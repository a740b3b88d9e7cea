/*
 * Fills the client screen from the catalogue and the stored pictures, refreshing those pictures
 * first when there is a connection. In the chain each finished download starts the next: picture,
 * logo, then one thumbnail per listed campaign, with curImage as the position in campaignImages.
 * Online and offline visits both end in setImage followed by loadCampaigns(mode_Load), which
 * builds the grid and closes the loader. An unreadable catalogue or unusable id during the chain,
 * or a missing picture while offline, leads to the Main screen instead.
 */
#include "content/Client.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/Common.h"
#include "app/ContentStore.h"
#include "app/DownloadLimits.h"
#include "app/ServerPaths.h"
#include "catalogue/CatalogueDb.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/store/Files.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ParseNumber.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {

// Hue, saturation and value in [0, 1] to an opaque colour.
Color fromHsv(float h, float s, float v) {
  // Cuts the hue circle into six sectors, with f as the position inside one. For h = 0.5, s = 1, v
  // = 1 the sector is 3 and f is 0, giving {0, 1, 1}. The modulo brings h = 1 back to sector 0.
  float scaled = h * 6.0f;
  int sector = static_cast<int>(std::floor(scaled)) % 6;
  float f = scaled - std::floor(scaled);
  float p = v * (1 - s);
  float q = v * (1 - s * f);
  float t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0:
      return {v, t, p, 1};
    case 1:
      return {q, v, p, 1};
    case 2:
      return {p, v, t, 1};
    case 3:
      return {p, q, v, 1};
    case 4:
      return {t, p, v, 1};
    default:
      return {v, p, q, 1};
  }
}

void logFailure(Log& log, const Result<void>& result) {
  if (!result) log.error(result.error().message);
}

}  // namespace

CatalogueDb Client::catalogue() const {
  return CatalogueDb(comm->file_Database, runtime().log());
}

void Client::start() {
  // A fixed seed (the viewer's --seed) makes the cards' colours the same on every run.
  if (auto seed = parseNumber<unsigned>(runtime().config("seed"))) random_.seed(*seed);
  curImage = 0;
  campaignImages.clear();
  // Must be set before the store is built and before catalogue() is called, as both dereference
  // it.
  comm = object().getComponent<Common>();
  clientID = runtime().settings().getInt("id_Client");
  ContentStore store(*comm);
  // An existing client folder is left as it is, even without its images
  // folder: the downloads make missing folders themselves.
  if (!files::directoryExists(store.clientFolder(clientID))) {
    logFailure(runtime().log(), files::createDirectories(store.clientFolder(clientID)));
    logFailure(runtime().log(), files::createDirectories(store.imagesFolder(clientID)));
  }
  comm->hasConnection(true, Common::CLIENT);
}

void Client::downloadImage(bool hasConection) {
  comm->openLoader("Loading");
  ContentStore store(*comm);
  std::string url = serverPaths::clientImage(*comm, clientID, comm->cacheBuster());
  std::string savePath = store.clientPicture(clientID);
  // Kept for setCampaigns, which runs after the downloads and lists campaigns without a thumbnail
  // only when online.
  online_ = hasConection;
  if (hasConection) {
    // A chain of an earlier run that was killed is never taken up again.
    store.removeLeftovers(runtime().log());
    // Counted now only for the progress line; the list itself is read after the logo.
    auto listed = catalogue().clientCampaigns(clientID);
    // The 2 stands for the picture and the logo, so five campaigns make a chain of 7. A catalogue
    // that cannot be read counts as no campaigns here.
    progress_.begin(2 + (listed ? static_cast<int>(listed->size()) : 0));
    object().startTask(downloadclientImage(type_IMAGE, url, savePath));
  } else if (files::fileExists(savePath)) {
    // Offline, the stored client picture alone decides whether the screen is shown; the logo and
    // thumbnails are not checked at this point.
    setImage();
    loadCampaigns(mode_Load);
  } else {
    runtime().showToast(runtime().phrase("NoInternet2"));
    object().startTask(loadMain());
  }
}

// One step of the chain: fetches a file, then chooses the next step by type, whether or not the
// fetch succeeded. The strings are taken by value because the coroutine still uses them after it
// has suspended.
Task Client::downloadclientImage(int type, std::string url, std::string savePath) {
  runtime().log().info(url);
  progress_.nextFile();
  // Each file replaces the stored one only once it has arrived whole; one that
  // cannot be fetched keeps the stored copy and the chain goes on without it.
  auto request = runtime().http().download(url, savePath, downloadLimit(DownloadKind::Picture),
                                           OlderFile::Keep);
  co_await progress_.follow(*comm, *request);
  if (!request->succeeded()) {
    runtime().log().error("download failed: " + url + ": " + request->error());
  }
  // Lets go of the finished request before the next step makes its own.
  request.reset();
  ContentStore store(*comm);
  switch (type) {
    case type_IMAGE: {
      std::string logoUrl = serverPaths::clientLogo(*comm, clientID, comm->cacheBuster());
      std::string logoPath = store.clientLogo(clientID);
      object().startTask(downloadclientImage(type_IMAGE_LOGO, logoUrl, logoPath));
      break;
    }
    case type_IMAGE_LOGO:
      loadCampaigns(mode_Download);
      break;
    case type_IMAGE_CAMPAIGN:
      // downloadThumb advanced curImage when it started this file, so equality means the last one
      // is done: with three campaigns, curImage is 3 after the third thumbnail.
      if (curImage == static_cast<int>(campaignImages.size())) {
        setImage();
        loadCampaigns(mode_Load);
      } else {
        downloadThumb();
      }
      break;
    default:
      break;
  }
}

void Client::loadCampaigns(int mode) {
  campaignImages.clear();
  auto rows = catalogue().clientCampaigns(clientID);
  if (!rows) {
    // CatalogueDb has logged the statement's error.
    if (mode == mode_Download) {
      abandonChain();
    } else {
      // Callers in load mode have already run setImage, so the screen stays open with its picture
      // and without new cards.
      comm->closeLoader();
    }
    return;
  }
  for (const auto& row : *rows) campaignImages.push_back({row.id, row.name});
  if (mode == mode_Download) {
    eliminarThumbs();
  } else {
    setCampaigns();
    comm->closeLoader();
  }
}

// An id passes only if the parsed number prints back as the same text: "12" is accepted, "007" and
// an empty id are not. Only plain decimal text therefore reaches the folder path.
Result<std::string> Client::thumbPath(const Campaign& entry) const {
  auto id = parseNumber<int>(entry.id);
  if (!id || std::to_string(*id) != entry.id)
    return fail("campaign id \"" + entry.id + "\" is not a decimal id");
  return ContentStore(*comm).campaignThumb(clientID, *id);
}

void Client::eliminarThumbs() {
  // The stored thumbnails stay until their replacements have arrived.
  progress_.setLength(2 + static_cast<int>(campaignImages.size()));
  // An empty list must not reach downloadThumb, whose at() would throw.
  if (campaignImages.empty()) {
    // No live campaign: the chain ends as after its last thumbnail.
    setImage();
    loadCampaigns(mode_Load);
    return;
  }
  downloadThumb();
}

void Client::downloadThumb() {
  const Campaign& entry = campaignImages.at(static_cast<std::size_t>(curImage));
  auto savePath = thumbPath(entry);
  // An unusable id ends the whole chain, unlike a failed download, which only leaves its file out.
  if (!savePath) return failChain(savePath.error().message);
  // thumbPath has already parsed this id, so the optional holds a value here.
  int campaignId = *parseNumber<int>(entry.id);
  std::string url = serverPaths::campaignThumb(*comm, clientID, campaignId, comm->cacheBuster());
  object().startTask(downloadclientImage(type_IMAGE_CAMPAIGN, url, *savePath));
  ++curImage;
}

void Client::failChain(const std::string& reason) {
  runtime().log().error(reason);
  abandonChain();
}

void Client::abandonChain() {
  // The loader is not closed here; loadMain replaces the screen three seconds later.
  runtime().showToast(runtime().phrase("ErrorConexion"));
  object().startTask(loadMain());
}

// Adds one copy of the template per campaign that can be shown. An entry with a bad id is logged
// and skipped, so it does not keep the others off the grid.
void Client::setCampaigns() {
  if (campaign == nullptr || campaignRoot == nullptr) {
    runtime().log().error("Client: the layout wires no campaign template or no campaign grid");
    return;
  }
  for (std::size_t i = 0; i < campaignImages.size(); ++i) {
    const Campaign& entry = campaignImages[i];
    auto found = thumbPath(entry);
    if (!found) {
      runtime().log().error(found.error().message);
      continue;
    }
    const std::string& thumb = *found;
    // Offline only what is stored is listed; online a campaign whose
    // thumbnail could not be fetched is listed without a picture.
    const bool stored = files::fileExists(thumb);
    if (!stored && !online_) continue;
    Object& item = object().scene().instantiate(*campaign, campaignRoot, KeepPlacement::Local);
    item.setLocalPosition({0, 0, 0});
    item.setLocalRotation(Quat::identity());
    item.setLocalScale({1, 1, 1});
    // Each level is checked before the next is read, so a missing one leaves everything below it
    // null. The card is still added, and the error is logged further down.
    Object* frame = item.child(0);
    Object* card = frame != nullptr ? frame->child(1) : nullptr;
    Object* picture = card != nullptr ? card->child(0) : nullptr;
    Object* caption = card != nullptr ? card->child(2) : nullptr;
    Object* label = caption != nullptr ? caption->child(0) : nullptr;
    if (label != nullptr) {
      if (auto* text = label->getComponent<Text>()) text->text = entry.name;
    }
    if (picture != nullptr) {
      if (auto* raw = picture->getComponent<RawImage>(); raw != nullptr && stored)
        raw->setTexture(comm->LoadJPG(thumb), thumb);
    }
    // The listener needs its own copy of the id, because campaignImages is cleared on every load.
    std::string id = entry.id;
    // Inactive buttons are included because the card is only activated at the end of this pass.
    for (auto* button : item.getComponentsInChildren<Button>(Inactive::Include)) {
      button->addListener([this, id] { openCampaign(id); });
    }
    if (card != nullptr) {
      if (auto* background = card->getComponent<Image>()) {
        // Saturation is fixed at 1 and value starts at one half, so no card comes out nearly
        // black.
        std::uniform_real_distribution<float> hue(0.0f, 1.0f);
        std::uniform_real_distribution<float> value(0.5f, 1.0f);
        background->color = fromHsv(hue(random_), 1.0f, value(random_));
      }
    }
    if (label == nullptr || picture == nullptr) {
      runtime().log().error("Client: the campaign template lacks its thumbnail or its name");
    }
    // The number is the position in the list, not on the grid: if entry 1 is skipped, the names
    // run campaign0, campaign2.
    item.setName("campaign" + std::to_string(i));
    item.setActive(true);
  }
}

// Each widget is optional in the layout. The name comes from the settings, so it does not depend
// on the catalogue being readable.
void Client::setImage() {
  ContentStore store(*comm);
  std::string picturePath = store.clientPicture(clientID);
  std::string logoPath = store.clientLogo(clientID);
  if (clientImage != nullptr) clientImage->setTexture(comm->LoadJPG(picturePath), picturePath);
  if (logoImage != nullptr) logoImage->setTexture(comm->LoadJPG(logoPath), logoPath);
  if (business != nullptr) business->text = runtime().settings().getString("nom_Client");
}

void Client::loadContent() {
  setImage();
  loadCampaigns(mode_Load);
}

void Client::openCampaign(std::string idCampaign) {
  SettingsStore& settings = runtime().settings();
  // Both ids are stored before the screen changes, so the choice outlives this component. An id
  // that does not parse is stored as 0.
  settings.setInt("id_Client", clientID);
  settings.setInt("id_Campaign", parseNumber<int>(idCampaign, NumberText::Loose).value_or(0));
  runtime().loadScreen("Campaign");
}

Task Client::loadMain() {
  co_await seconds(3.0);
  runtime().loadScreen("Main");
}

void Client::dump(nlohmann::json& out) const {
  out["clientID"] = clientID;
  out["curImage"] = curImage;
  auto list = nlohmann::json::array();
  for (const auto& entry : campaignImages) list.push_back({{"id", entry.id}, {"name", entry.name}});
  out["campaignImages"] = list;
}

void Client::registerKind(ComponentRegistry& registry) {
  registry.add<Client>("Client")
      .field("clientImage", &Client::clientImage)
      .field("logoImage", &Client::logoImage)
      .field("business", &Client::business)
      .field("campaign", &Client::campaign)
      .field("campaignRoot", &Client::campaignRoot)
      .method("openCampaign", &Client::openCampaign)
      .method("loadContent", &Client::loadContent);
}

}  // namespace ovrenta
