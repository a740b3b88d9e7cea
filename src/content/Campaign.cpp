/*
 * Shows one campaign and keeps its files on the device current. The entry point
 * downloadContent(bool) compares the stored version marker with the catalogue and either shows
 * what is stored, refreshes it, fetches absent extras or downloads everything. A download is a
 * chain: each finished file starts the next one, in the order picture, dataset pair, targets,
 * extras, and the marker is written last. The steps share chain_, chainFolder_, the two lists and
 * their positions, so beginChain has to run before the first request. Chains that end with
 * something to show meet in loadContent, while a failed first download returns to the Main screen.
 */
#include "content/Campaign.h"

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

// Compared letter for letter with the chosen menu option in opcionesMenu; an option worded
// otherwise takes the other branch and removes nothing.
constexpr std::string_view kRemoveLabel = "Eliminar Realidad Aumentada";

// For steps whose failure is worth a log line but does not stop the caller.
void logFailure(Log& log, const Result<void>& result) {
  if (!result) log.error(result.error().message);
}

}  // namespace

DownloadKind Campaign::kindOf(int type) const {
  switch (type) {
    case type_IMAGE:
      return DownloadKind::Picture;
    case type_DATASET_DAT:
    case type_DATASET_XML:
      return DownloadKind::TargetDatabase;
    case type_TARGET: {
      // The position has already moved past the target being fetched.
      const std::string& kind = targets.at(static_cast<std::size_t>(curTarget - 1)).type;
      if (kind == "model") return DownloadKind::ModelPackage;
      return kind == "image" ? DownloadKind::Picture : DownloadKind::Video;
    }
    default:
      // Extras are videos or link pictures; the larger limit serves both.
      return DownloadKind::Video;
  }
}

// Built anew on each call from comm, so start must have set comm before any path is asked for.
ContentStore Campaign::store() const {
  return ContentStore(*comm);
}

// Each statement opens its own connection, because keepOpen is not called on these objects. A
// chain may run for a long time, and this way it holds no catalogue file open between its steps.
CatalogueDb Campaign::catalogue() const {
  return CatalogueDb(comm->file_Database, runtime().log());
}

void Campaign::start() {
  targets.clear();
  extras.clear();
  curTarget = 0;
  curExtra = 0;
  comm = object().getComponent<Common>();
  SettingsStore& settings = runtime().settings();
  campaignId_ = settings.getInt("id_Campaign");
  clientId_ = settings.getInt("id_Client");
  campaignID = std::to_string(campaignId_);
  clientID = std::to_string(clientId_);
  // The folder is created before anything is downloaded, so its existence says nothing about the
  // content; only the version marker inside it does.
  std::string folder = store().campaignFolder(clientId_, campaignId_);
  if (!files::directoryExists(folder))
    logFailure(runtime().log(), files::createDirectories(folder));
  comm->hasConnection(true, Common::CAMPAIGN);
}

void Campaign::onDestroy() {
  // Leaving the screen ends a refresh: the stored version stays and the
  // half-fetched one goes.
  if (chain_ == Chain::Refresh && comm != nullptr)
    logFailure(runtime().log(), files::deleteTree(chainFolder_));
}

// Without a marker the content counts as incomplete: it is downloaded whole, or offline the screen
// is left again. With a marker there is always something to show, so a missing connection only
// means that nothing is fetched.
void Campaign::downloadContent(bool hasConnection) {
  comm->openLoader("Loading");
  setTargetURL();
  std::string marker = store().versionMarker(clientId_, campaignId_);
  if (files::fileExists(marker)) {
    bool newer = isNewVersion(marker);
    // A newer catalogue version offline falls through to the stored content. In the next condition
    // the order matters: fetchMissingExtras starts a chain as a side effect, so it must not be
    // called offline, and when it returns true that chain calls loadContent itself at its end.
    if (newer && hasConnection) {
      beginChain(Chain::Refresh);
      startDownload();
    } else if (!hasConnection || !fetchMissingExtras()) {
      loadContent();
    }
  } else if (hasConnection) {
    beginChain(Chain::Whole);
    startDownload();
  } else {
    comm->closeLoader();
    runtime().showToast(runtime().phrase("NoInternet2"));
    object().startTask(loadMain());
  }
}

// On either early return curTargetURL keeps its previous value, and the rest of the screen goes on
// without the address.
void Campaign::setTargetURL() {
  auto address = catalogue().campaignTargetAddress(campaignId_);
  if (!address) return;  // the statement's error is in the log
  if (!address->has_value()) {
    runtime().log().warning("campaign " + campaignID + " is not in the catalogue");
    return;
  }
  runtime().log().info(**address);
  curTargetURL = **address;
}

bool Campaign::isNewVersion(const std::string& path) {
  auto row = catalogue().campaignVersion(campaignId_);
  std::string newVersion = row && row->has_value() ? **row : std::string();
  auto stored = files::readText(path);
  if (!stored) runtime().log().error(stored.error().message);
  std::string curVersion = stored ? *stored : std::string();
  runtime().log().info("newVersion=" + newVersion + " curVersion=" + curVersion);
  auto catalogueVersion = parseNumber<int>(newVersion, NumberText::Loose);
  // Without a comparable catalogue version the stored content stays as it is.
  if (!catalogueVersion) return false;
  auto storedVersion = parseNumber<int>(curVersion, NumberText::Loose);
  // A marker that is not a number cannot vouch for any version.
  if (!storedVersion) return true;
  // Compared as numbers: stored 9 against catalogue 10 is outdated, which a text comparison would
  // get wrong. Equal versions, or a stored one that is higher, need no refresh.
  return *storedVersion < *catalogueVersion;
}

void Campaign::beginChain(Chain chain) {
  Log& log = runtime().log();
  // A chain of an earlier run that was killed is never taken up again.
  store().removeLeftovers(log);
  chain_ = chain;
  // A refresh collects its files in a staging folder, so the stored version stays usable until
  // swapIn. The other chains write straight into the campaign folder: a whole download has no
  // finished version there to protect, and absent extras only add to it.
  chainFolder_ = chain == Chain::Refresh ? store().stagingFolder(clientId_, campaignId_)
                                         : store().campaignFolder(clientId_, campaignId_);
  logFailure(log, files::createDirectories(chainFolder_));
}

// Returns true only when a chain was started. False covers both an unreadable catalogue and
// nothing to fetch, and the caller then shows the content as it is. Extras whose download failed
// in an earlier chain are picked up again here.
bool Campaign::fetchMissingExtras() {
  auto rows = catalogue().campaignExtras(campaignId_);
  if (!rows) return false;  // the statement's error is in the log
  for (const auto& row : *rows) {
    // An asset name that gives no valid path is passed over here, whereas fetchExtra would end the
    // chain over it.
    auto path = store().campaignFile(clientId_, campaignId_, row.asset);
    if (path && !files::fileExists(*path))
      extras.push_back({row.id, row.asset, row.property, row.targetId, row.campaignId});
  }
  if (extras.empty()) return false;
  runtime().log().info("fetching the " + std::to_string(extras.size()) +
                       " missing extra file(s) of campaign " + campaignID);
  beginChain(Chain::MissingExtras);
  progress_.begin(static_cast<int>(extras.size()));
  fetchExtra();
  return true;
}

void Campaign::startDownload() {
  // The callers in this class begin their chain first; this covers a call made before any chain
  // exists, when there would be no folder to save into.
  if (chainFolder_.empty()) beginChain(Chain::Whole);
  // Counted now only for the progress line; the lists are read as the chain reaches them.
  CatalogueDb db = catalogue();
  auto targetRows = db.campaignTargets(campaignId_);
  auto extraRows = db.campaignExtras(campaignId_);
  // The 3 stands for the picture and the two dataset files: with 4 targets and 2 extras the total
  // is 9. A list that cannot be read counts as 0 for now, and ExtraAssets sets the length again
  // from the real lists.
  progress_.begin(3 + (targetRows ? static_cast<int>(targetRows->size()) : 0) +
                  (extraRows ? static_cast<int>(extraRows->size()) : 0));
  std::string url = serverPaths::campaignImage(*comm, clientId_, campaignId_);
  runtime().log().info(url);
  object().startTask(downloadContent(url, store().campaignPictureIn(chainFolder_), type_IMAGE));
}

// Fetches one file and then starts the step that follows its type. The type also selects the size
// limit through kindOf, so it must match what the address points to.
Task Campaign::downloadContent(std::string url, std::string savePath, int type) {
  progress_.nextFile();
  auto request = runtime().http().download(url, savePath, downloadLimit(kindOf(type)));
  co_await progress_.follow(*comm, *request);
  if (!request->succeeded()) {
    std::string reason = "download failed: " + url + ": " + request->error();
    if (type != type_EXTRA) {
      failChain(reason);
      co_return;
    }
    // The campaign works without one extra; a later visit fetches it again.
    runtime().log().error(reason);
  }
  request.reset();
  switch (type) {
    case type_IMAGE: {
      std::string next =
          serverPaths::dataset(*comm, clientId_, campaignId_, ".dat", comm->cacheBuster());
      runtime().log().info(next);
      object().startTask(
          downloadContent(next, store().datasetDatIn(chainFolder_), type_DATASET_DAT));
      break;
    }
    case type_DATASET_DAT: {
      std::string next =
          serverPaths::dataset(*comm, clientId_, campaignId_, ".xml", comm->cacheBuster());
      runtime().log().info(next);
      object().startTask(
          downloadContent(next, store().datasetXmlIn(chainFolder_), type_DATASET_XML));
      break;
    }
    // Both dataset files are stored by now; the target rows are read only at this point.
    case type_DATASET_XML:
      loadTargetAssets();
      break;
    case type_TARGET:
      // The position was advanced when the fetch began, so equality means the last target has
      // arrived. With 2 targets, it is 1 after the first file and index 1 is fetched next; after
      // the second it is 2 and the extras follow.
      if (curTarget == static_cast<int>(targets.size())) {
        ExtraAssets();
      } else {
        fetchTarget();
      }
      break;
    case type_EXTRA:
      // Reached after a failed extra as well, so one bad download does not keep the chain from its
      // end.
      if (curExtra == static_cast<int>(extras.size())) {
        endChain();
      } else {
        fetchExtra();
      }
      break;
    default:
      break;
  }
}

void Campaign::fetchTarget() {
  const Target& target = targets.at(static_cast<std::size_t>(curTarget));
  // The id becomes part of the server address, so it is checked first; the result is used for
  // nothing else.
  auto folder = plainFileName(target.id, "target id");
  if (!folder) return failChain(folder.error().message);
  bool model = target.type == "model";
  auto savePath = model ? store().modelPackageIn(chainFolder_, target.assetFileName)
                        : store().campaignFileIn(chainFolder_, target.assetFileName);
  if (!savePath) return failChain(savePath.error().message);
  // On the server a model's file carries the package suffix, while modelPackageIn is given the
  // bare asset name.
  std::string fileName =
      model ? target.assetFileName + std::string(ContentStore::kModelSuffix) : target.assetFileName;
  std::string url = serverPaths::targetFile(*comm, clientId_, campaignId_, target.id, fileName,
                                            comm->cacheBuster());
  runtime().log().info(url);
  // Must come before the task starts: kindOf looks one position back to find the type of the
  // target being fetched.
  ++curTarget;
  object().startTask(downloadContent(url, *savePath, type_TARGET));
}

// An unusable name or target id ends the whole chain, unlike a failed download of an extra, which
// is only logged.
void Campaign::fetchExtra() {
  const ExtraAsset& extra = extras.at(static_cast<std::size_t>(curExtra));
  auto folder = plainFileName(extra.targetID, "extra's target id");
  if (!folder) return failChain(folder.error().message);
  auto savePath = store().campaignFileIn(chainFolder_, extra.assetFileName);
  if (!savePath) return failChain(savePath.error().message);
  std::string url = serverPaths::targetFile(*comm, clientId_, campaignId_, extra.targetID,
                                            extra.assetFileName, comm->cacheBuster());
  ++curExtra;
  runtime().log().info(url);
  object().startTask(downloadContent(url, *savePath, type_EXTRA));
}

void Campaign::loadTargetAssets() {
  auto rows = catalogue().campaignTargets(campaignId_);
  if (!rows) return abandonChain();  // CatalogueDb has logged the statement's error
  for (const auto& row : *rows) targets.push_back({row.id, row.asset, row.type});
  if (targets.empty()) {
    // No target row: go on to the extras, as an empty extra list goes on to the marker.
    ExtraAssets();
    return;
  }
  // fetchTarget logs every target's address, a model package's among them.
  fetchTarget();
}

void Campaign::ExtraAssets() {
  auto rows = catalogue().campaignExtras(campaignId_);
  if (!rows) return abandonChain();  // CatalogueDb has logged the statement's error
  for (const auto& row : *rows)
    extras.push_back({row.id, row.asset, row.property, row.targetId, row.campaignId});
  progress_.setLength(3 + static_cast<int>(targets.size()) + static_cast<int>(extras.size()));
  if (extras.empty()) {
    setVersion();
    return;
  }
  fetchExtra();
}

// The marker is the last file written, so one in the campaign folder means that the chain got to
// its end. In a refresh it goes into the staging folder and arrives together with the content it
// describes.
void Campaign::setVersion() {
  auto row = catalogue().campaignVersion(campaignId_);
  if (!row) return abandonChain();  // CatalogueDb has logged the statement's error
  if (!row->has_value()) {
    return failChain("campaign " + campaignID +
                     " is not in the catalogue; its version marker is not written");
  }
  auto written = files::writeTextAtomic(store().versionMarkerIn(chainFolder_), **row);
  if (!written) return failChain(written.error().message);
  if (chain_ == Chain::Refresh) {
    if (auto swapped = swapIn(); !swapped) return failChain(swapped.error().message);
  }
  loadContent();
}

// Fetching absent extras does not change the version, so the existing marker is left alone.
void Campaign::endChain() {
  if (chain_ == Chain::MissingExtras) {
    loadContent();
  } else {
    setVersion();
  }
}

Result<void> Campaign::swapIn() {
  Log& log = runtime().log();
  std::string folder = store().campaignFolder(clientId_, campaignId_);
  std::string staging = chainFolder_;
  // The thumbnail is the client screen's and not part of the chain: it goes
  // over with the content.
  std::string thumb = store().campaignThumbIn(folder);
  std::string stagedThumb = store().campaignThumbIn(staging);
  if (files::fileExists(thumb) && !files::fileExists(stagedThumb))
    logFailure(log, files::rename(thumb, stagedThumb));
  if (files::directoryExists(folder)) {
    // Exchanging the folders avoids a stretch in which the old content is already deleted and the
    // new one not yet in place. If it fails, chain_ is still Refresh, so abandonChain discards the
    // staging folder and shows the stored version.
    if (auto swapped = files::exchange(staging, folder); !swapped) return swapped;
    // The staging folder holds the older version now.
    logFailure(log, files::deleteTree(staging));
  } else if (auto moved = files::rename(staging, folder); !moved) {
    return moved;
  }
  // The refresh is over. Were chain_ left at Refresh, onDestroy would delete chainFolder_, which
  // from here on is the live campaign folder.
  chain_ = Chain::Whole;
  chainFolder_ = folder;
  return {};
}

// The loader is closed even when there is no picture to show.
void Campaign::loadContent() {
  setImage();
  comm->closeLoader();
}

void Campaign::setImage() {
  if (campaignImage == nullptr) return;
  std::string path = store().campaignPicture(clientId_, campaignId_);
  auto picture = comm->LoadJPG(path);
  if (!picture) {
    runtime().log().warning("no campaign picture at " + path);
    return;
  }
  if (auto* raw = campaignImage->getComponent<RawImage>()) raw->setTexture(picture, path);
  if (auto* fitter = campaignImage->getComponent<AspectRatioFitter>()) {
    // Divided as floats, since whole numbers would cut 800 by 600 down to 1 instead of about 1.33.
    fitter->aspectRatio = static_cast<float>(picture->width) / static_cast<float>(picture->height);
  }
}

// For failures not logged yet; steps whose error CatalogueDb has already written call abandonChain
// directly.
void Campaign::failChain(const std::string& reason) {
  runtime().log().error(reason);
  abandonChain();
}

void Campaign::abandonChain() {
  Log& log = runtime().log();
  runtime().showToast(runtime().phrase("ErrorConexion"));
  // A whole download has no earlier version to fall back on. Its files stay in the folder without
  // a marker, so the next visit with a connection downloads everything again.
  if (chain_ == Chain::Whole) {
    object().startTask(loadMain());
    return;
  }
  if (chain_ == Chain::Refresh) {
    logFailure(log, files::deleteTree(chainFolder_));
    log.warning("campaign " + campaignID + " stays at its stored version");
  }
  chain_ = Chain::Whole;
  chainFolder_ = store().campaignFolder(clientId_, campaignId_);
  loadContent();
}

// The callers show a toast first, and the wait leaves it on screen before the change.
Task Campaign::loadMain() {
  co_await seconds(3.0);
  runtime().loadScreen("Main");
}

// Empties and removes the campaign folder, marker included, then either leaves the screen or
// downloads the campaign again. A failed deletion is logged and the removal carries on with the
// next entry.
void Campaign::clearAssets(bool goback) {
  Log& log = runtime().log();
  std::string folder = store().campaignFolder(clientId_, campaignId_);
  if (files::directoryExists(folder)) {
    if (auto names = files::listFiles(folder)) {
      for (const auto& name : *names) logFailure(log, files::deleteFile(folder + "/" + name));
    } else {
      log.error(names.error().message);
    }
    if (auto names = files::listDirectories(folder)) {
      for (const auto& name : *names) logFailure(log, files::deleteTree(folder + "/" + name));
    } else {
      log.error(names.error().message);
    }
    // Removes the folder only if nothing is left in it, so an entry that could not be deleted
    // keeps the folder too.
    logFailure(log, files::deleteEmptyDirectory(folder));
  } else {
    log.info("nothing to remove at " + folder);
  }
  if (!goback) {
    // Also creates the folder again, which was just removed.
    beginChain(Chain::Whole);
    startDownload();
    return;
  }
  // A second removal while the first one's return is pending changes nothing.
  if (removing_) return;
  removing_ = true;
  runtime().showToast(runtime().phrase("Eliminado"));
  object().invoke(3.5, [this] { LoadMain(); });
}

void Campaign::opcionesMenu(int index) {
  // With 2 options, 0 and 1 are accepted. The option is then told apart by its text, not its
  // position, so the menu may be reordered.
  if (m_Dropdown == nullptr || index < 0 || index >= static_cast<int>(m_Dropdown->options.size())) {
    runtime().log().error("opcionesMenu: the menu has no option " + std::to_string(index));
    return;
  }
  if (m_Dropdown->options[static_cast<std::size_t>(index)] == kRemoveLabel) {
    clearAssets(true);
  } else {
    comm->openAboutUS(true);
  }
}

void Campaign::openTargets() {
  runtime().log().info(curTargetURL);
  // Only http and https addresses reach the browser; others come back refused.
  openWebPage(runtime(), curTargetURL);
}

void Campaign::openRA() {
  runtime().loadScreen("Augmented");
}

void Campaign::goBack() {
  // A visitor who came in by a client's code returns to that client's screen; any other value of
  // the key leads to Main.
  runtime().loadScreen(runtime().settings().getString("code_Type") == "Client" ? "Client" : "Main");
}

// Differs from loadMain by more than the capital letter: this one changes the screen at once,
// without the three second wait.
void Campaign::LoadMain() {
  runtime().loadScreen("Main");
}

void Campaign::dump(nlohmann::json& out) const {
  out["clientID"] = clientID;
  out["campaignID"] = campaignID;
  out["curTargetURL"] = curTargetURL;
  // Both positions count fetches already begun, so 2 means that the second file is under way or
  // done.
  out["curTarget"] = curTarget;
  out["curExtra"] = curExtra;
}

void Campaign::registerKind(ComponentRegistry& registry) {
  // The names are plain text: renaming a member does not change the string it is registered under.
  registry.add<Campaign>("Campaign")
      .field("campaignImage", &Campaign::campaignImage)
      .field("m_Dropdown", &Campaign::m_Dropdown)
      .method("opcionesMenu", &Campaign::opcionesMenu)
      .method("openTargets", &Campaign::openTargets)
      .method("openRA", &Campaign::openRA)
      .method("goBack", &Campaign::goBack)
      .method("LoadMain", &Campaign::LoadMain)
      .method("clearAssets", &Campaign::clearAssets);
}

}  // namespace ovrenta
