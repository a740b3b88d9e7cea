#include "catalogue/Main.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/Common.h"
#include "app/ContentStore.h"
#include "app/DownloadLimits.h"
#include "app/PictureAhead.h"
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
#include "platform/system/SmallLetters.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {
// Pause between failed catalogue downloads: 1 s, doubling up to 30 s.
constexpr double kFirstRetryDelay = 1.0;
constexpr double kLongestRetryDelay = 30.0;

// Trimmed and in small letters, as the catalogue's codes are looked up: "  OTOÑO " is "otoño";
// without `everyScript`, only A-Z are made small ("otoÑo").
std::string normaliseCode(const std::string& code, bool everyScript) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0;
  std::size_t end = code.size();
  while (begin < end && blank(static_cast<unsigned char>(code[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(code[end - 1]))) --end;
  const std::string_view trimmed = std::string_view(code).substr(begin, end - begin);
  return everyScript ? smallLetters(trimmed) : asciiSmallLetters(trimmed);
}
}  // namespace

// Each call builds a new object, so steps meant to share a connection must hold one and pass it on
// by reference.
CatalogueDb Main::catalogue() const {
  return CatalogueDb(comm->file_Database, runtime().log());
}

// The download sits beside the database, so the final rename stays within one directory.
std::string Main::downloadPath() const {
  return comm->file_Database + ".download";
}

void Main::start() {
  SettingsStore& settings = runtime().settings();
  settings.deleteKey("code_Type");
  settings.deleteKey("id_Client");
  settings.deleteKey("id_Campaign");
  comm = object().getComponent<Common>();
  comm->hasConnection(true, Common::MAIN);
  // Set only when absent, so a 0 stored by checkCode survives later visits to this screen.
  if (!settings.hasKey("ShowPromo")) settings.setInt("ShowPromo", 1);
}

void Main::decodePromotionAhead(PictureAhead& ahead, const std::string& dataDir,
                                FitBox screen) {
  // The folder keeps only the current promotion's picture; which one is shown
  // is the catalogue's to say, so this is a guess that setImage confirms.
  const std::string folder = ContentStore::promotionsFolderIn(dataDir);
  const std::string kept = ContentStore::keptPromotionIn(dataDir);
  auto names = files::listFiles(folder);
  if (!names || names->size() != 1) {
    // No promotion stored: nothing to keep decoded either.
    (void)files::deleteFile(kept);
    return;
  }
  ahead.start(folder + "/" + names->front(), screen, kShownPictureBudget, kept);
}

void Main::keepPromotionAhead(PictureAhead& ahead, SettingsStore& settings) {
  // Shown on a first start too: start() sets the missing key to 1.
  if (settings.hasKey("ShowPromo") && settings.getInt("ShowPromo") != 1) ahead.drop();
}

// Without a panel, frame or rectangle the result is a default FitBox. Sizes round up, so a width
// of 300.2 gives 301 and the box is never smaller than the area shown.
FitBox Main::promoBox() const {
  Object* frame = promo != nullptr ? promo->child(1) : nullptr;
  auto* rect = frame != nullptr ? frame->getComponent<RectTransform>() : nullptr;
  if (rect == nullptr) return {};
  Rect area = rect->worldRect();
  return {static_cast<int>(std::ceil(area.width)), static_cast<int>(std::ceil(area.height))};
}

// Keeps a stored catalogue when there is no connection or its version matches. With no stored file
// the download starts even offline, and its retry loop does the waiting.
void Main::loadDatabase(int version, bool hasConnection) {
  Log& log = runtime().log();
  if (!files::directoryExists(comm->file_Base)) {
    (void)files::createDirectories(comm->file_Base);
    (void)files::createDirectories(ContentStore(*comm).contentRoot());
  }
  // A download interrupted by an earlier run is never used; start clean.
  DeleteFile(downloadPath(), log);
  log.info(comm->file_Database);
  if (files::fileExists(comm->file_Database)) {
    // Nothing replaces the stored catalogue before these checks end: one connection serves them.
    CatalogueDb db = catalogue();
    db.keepOpen();
    // Offline, the version is not even compared: an older catalogue is still used.
    if (!hasConnection || checkVersion(db, version)) {
      cleanCache(db);
      return;
    }
  }
  // db has gone out of scope here, so this method holds no catalogue object while the task
  // replaces the file.
  object().startTask(downloadDatabase());
}

// Versions are compared as text, so 12 matches "12" but not "012". One differing row makes the
// catalogue outdated, while an empty list of rows counts as current.
bool Main::checkVersion(CatalogueDb& db, int version) {
  auto rows = db.versionRows();
  // A catalogue that cannot be read counts as outdated, so it is fetched again.
  if (!rows) return false;
  bool current = true;
  std::string remote = std::to_string(version);
  for (const auto& local : *rows) {
    runtime().log().info("local" + local + "remota" + remote);
    if (local != remote) current = false;
  }
  return current;
}

bool Main::DeleteFile(const std::string& fileToDelete, Log& log) {
  if (!files::fileExists(fileToDelete)) return true;
  // Unlinking is done when it returns: there is nothing to wait for or try again.
  if (!files::deleteFile(fileToDelete)) {
    log.error("could not delete " + fileToDelete);
    return false;
  }
  return true;
}

// Each pass ends in one of three ways: the new file is installed, a valid stored one is kept, or
// the loop waits and tries again.
Task Main::downloadDatabase() {
  Log& log = runtime().log();
  double delay = kFirstRetryDelay;
  for (;;) {
    // The stored catalogue stays in use until its replacement is complete and
    // has been checked; only then does the rename put it in place.
    std::string temporary = downloadPath();
    auto request = runtime().http().download(comm->URL_Database, temporary,
                                             downloadLimit(DownloadKind::Catalogue));
    co_await ovrenta::request(request);
    // An empty problem means success; the transfer, the validation and the rename each fill it
    // when they fail.
    std::string problem;
    if (!request->succeeded()) {
      problem = request->error();
    } else if (auto valid = CatalogueDb::validate(temporary); !valid) {
      problem = valid.error().message;
    } else {
      // With an error code the rename reports failure here instead of throwing out of the task.
      std::error_code ec;
      std::filesystem::rename(temporary, comm->file_Database, ec);
      if (ec) problem = "cannot replace " + comm->file_Database + ": " + ec.message();
    }
    if (problem.empty()) {
      comm->closeLoader();
      log.info("File successfully downloaded and saved to " + comm->file_Database);
      cleanCache();
      co_return;
    }
    DeleteFile(temporary, log);
    log.error("catalogue download failed: " + problem);
    // Only validity counts here, not the version: an outdated but readable catalogue is preferred
    // to waiting.
    if (CatalogueDb::validate(comm->file_Database)) {
      log.warning("keeping the stored catalogue");
      comm->closeLoader();
      cleanCache();
      co_return;
    }
    comm->openLoader("NoInternetdb");
    co_await seconds(delay);
    // Doubling after the wait gives pauses of 1, 2, 4, 8, 16 and then 30 seconds, since 32 is cut
    // to the limit.
    delay = std::min(delay * 2, kLongestRetryDelay);
  }
}

void Main::cleanCache() {
  CatalogueDb db = catalogue();
  db.keepOpen();
  cleanCache(db);
}

// The queries are independent: one that fails skips its own step and the others still run.
void Main::cleanCache(CatalogueDb& db) {
  Log& log = runtime().log();
  ContentStore store(*comm);
  if (auto number = db.versionNumber()) {
    // A failed query leaves the label alone; a successful one without a value shows the bare
    // prefix.
    if (dbVersion != nullptr) dbVersion->text = "Db V." + number->value_or("");
  }
  if (auto clients = db.deletedClients()) {
    for (const auto& clientId : *clients) {
      log.info(comm->file_Base + "/" + comm->directory_Images);
      auto images = store.imagesFolder(clientId);
      if (!images) {
        log.error("deleted client id \"" + clientId + "\" is not a plain file name");
        continue;
      }
      // The images folder is only the test; the whole client folder is what goes. The unchecked
      // dereference relies on the same id having passed imagesFolder above.
      if (files::directoryExists(*images)) deleteFiles(*store.clientFolder(clientId));
    }
  }
  if (auto campaigns = db.deletedCampaigns()) {
    for (const auto& [clientId, campaignId] : *campaigns) {
      log.info(clientId + "/" + campaignId);
      auto folder = store.campaignFolder(clientId, campaignId);
      if (!folder) {
        log.error("deleted campaign \"" + clientId + "/" + campaignId +
                  "\" is not named by plain ids");
        continue;
      }
      deleteFiles(*folder);
    }
  }
  // checkPromo copies what it needs, so db need not outlive the picture download it may start.
  checkPromo(db);
}

// Deletes files first, then subfolders, then the folder itself. The first failure stops the work
// and leaves the rest in place.
void Main::deleteFiles(const std::string& folder) {
  runtime().log().info("borrado" + folder);
  // Any failure (most often: no such folder) ends the removal quietly.
  auto fileNames = files::listFiles(folder);
  if (!fileNames || !files::directoryExists(folder)) return;
  for (const auto& name : *fileNames) {
    if (!files::deleteFile(folder + "/" + name)) return;
  }
  auto folders = files::listDirectories(folder);
  if (!folders) return;
  for (const auto& name : *folders) {
    if (!files::deleteTree(folder + "/" + name)) return;
  }
  (void)files::deleteTree(folder);
}

std::vector<std::string> Main::checkCode(const std::string& code) {
  if (comm == nullptr) return {};
  CatalogueDb db = catalogue();
  // A catalogue that cannot be read says why on the screen, not only in the log.
  auto showFailure = [this](const Error& failure) {
    if (error != nullptr) error->text = failure.message;
  };
  // The client, else the campaign, of one spelling of the code; empty when the catalogue
  // could not be read.
  auto lookUp = [&](const std::string& normalised) -> std::vector<std::string> {
    auto client = db.clientByCode(normalised);
    if (!client) {
      showFailure(client.error());
      return {};
    }
    if (client->has_value()) return {"Client", (*client)->id, (*client)->name};
    auto campaign = db.campaignByCode(normalised);
    if (!campaign) {
      showFailure(campaign.error());
      return {};
    }
    if (campaign->has_value()) return {"Campaign", (*campaign)->id, (*campaign)->clientId};
    return {"error"};
  };
  const std::string small = normaliseCode(code, true);
  const std::string azOnly = normaliseCode(code, false);
  std::vector<std::string> found = lookUp(small);
  // A catalogue written with capitals beyond A-Z in a code ("OTOÑO", which its own lowering
  // leaves as "otoÑo") is still matched as it always was: by A-Z alone made small.
  if (found.size() == 1 && found.front() == "error" && azOnly != small) found = lookUp(azOnly);
  if (!found.empty() && found.front() != "error") runtime().settings().setInt("ShowPromo", 0);
  return found;
}

// The settings are written before loadScreen because the next screen reads its ids from them, as
// Campaign::start does. An id that cannot be parsed is stored as 0.
void Main::openCode(const std::vector<std::string>& found) {
  if (found.empty()) return;  // the lookup failed; its error is in the log
  SettingsStore& settings = runtime().settings();
  if (found[0] == "Client") {
    settings.setString("code_Type", "Client");
    settings.setInt("id_Client", parseNumber<int>(found[1], NumberText::Loose).value_or(0));
    settings.setString("nom_Client", found[2]);
    runtime().loadScreen("Client");
  } else if (found[0] == "Campaign") {
    settings.setString("code_Type", "Campaign");
    settings.setInt("id_Campaign", parseNumber<int>(found[1], NumberText::Loose).value_or(0));
    // found[2] is the client id here, whereas for a client it holds the name.
    settings.setInt("id_Client", parseNumber<int>(found[2], NumberText::Loose).value_or(0));
    runtime().loadScreen("Campaign");
  } else if (error != nullptr) {
    error->text = runtime().phrase("NoExisteCodigo");
  }
}

void Main::loadCode() {
  openCode(checkCode(enter != nullptr ? enter->text : std::string()));
}

void Main::loadPromoCode(const std::string& code) {
  openCode(checkCode(code));
}

void Main::checkPromo(CatalogueDb& db) {
  auto check = db.promotions();
  if (!check || check->currentCount <= 0 || !check->active) return;
  if (runtime().settings().getInt("ShowPromo") != 1) return;
  const auto& row = *check->active;
  // Index 5 is the highest one read below, so six columns are the least that will do.
  if (row.size() < 6) {
    runtime().log().error("promotion row has " + std::to_string(row.size()) + " columns, not 6");
    return;
  }
  std::string picture = row[2];
  std::string code = row[5];
  auto savePath = ContentStore(*comm).promotionPicture(picture);
  if (!savePath) {
    runtime().log().error(savePath.error().message);
    return;
  }
  // The file name alone decides, so a changed picture under the same name is not fetched again.
  if (files::fileExists(*savePath)) {
    setImage(*savePath, code);
    return;
  }
  // Clears out earlier promotions' pictures before the current one is fetched.
  deleteFiles(ContentStore(*comm).promotionsFolder());
  std::string url = serverPaths::promotion(*comm, picture, comm->cacheBuster());
  object().startTask(downloadContent(url, *savePath, code));
}

// The strings are taken by value because the task outlives the locals of checkPromo. A failed
// download is only logged and leaves the panel as it was.
Task Main::downloadContent(std::string url, std::string savePath, std::string code) {
  runtime().log().info(url);
  auto request = runtime().http().download(url, savePath, downloadLimit(DownloadKind::Picture));
  co_await ovrenta::request(request);
  if (!request->succeeded()) {
    runtime().log().error(request->error());
    co_return;
  }
  setImage(savePath, code);
}

void Main::setImage(const std::string& savePath, const std::string& code) {
  if (promo == nullptr) return;
  // LoadJPG, decoding no larger than the picture is shown.
  const FitBox box = promoBox();
  auto* ahead = runtime().service<PictureAhead>();
  auto picture = ahead != nullptr ? ahead->take(savePath, box) : nullptr;
  if (picture == nullptr) picture = loadPictureFile(savePath, runtime().log(), box);
  if (!picture) return;
  Object* frame = promo->child(1);
  Object* image = frame != nullptr ? frame->child(0) : nullptr;
  Object* buttonObject = frame != nullptr ? frame->child(2) : nullptr;
  if (image != nullptr) {
    if (auto* raw = image->getComponent<RawImage>()) raw->setTexture(picture, savePath);
    if (auto* fitter = image->getComponent<AspectRatioFitter>()) {
      fitter->aspectRatio =
          static_cast<float>(picture->width) / static_cast<float>(picture->height);
    }
  }
  if (buttonObject != nullptr) {
    if (auto* button = buttonObject->getComponent<Button>()) {
      button->addListener([this, code] { loadPromoCode(code); });
    }
  }
  promo->setActive(true);
}

// Only hides the panel; ShowPromo is untouched, so the promotion can appear on the next visit.
void Main::closePromo() {
  if (promo != nullptr) promo->setActive(false);
}

void Main::registerKind(ComponentRegistry& registry) {
  registry.add<Main>("Main")
      .field("enter", &Main::enter)
      .field("error", &Main::error)
      .field("dbVersion", &Main::dbVersion)
      .field("promo", &Main::promo)
      .method("loadCode", &Main::loadCode)
      .method("loadPromoCode", &Main::loadPromoCode)
      .method("closePromo", &Main::closePromo);
}

}  // namespace ovrenta
