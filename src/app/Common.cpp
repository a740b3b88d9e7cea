/*
 * Gives a screen its settings and runs its start-up connection check. The names and addresses are
 * filled in once by start, and hasConnection then launches a task that fetches the server's
 * version number. Whether that succeeds or fails, control ends in loadDatabase, which hides the
 * overlay and hands the outcome to the entry component on the same object, picked by the scene
 * number. The rest drives the overlay, the video panel and web pages, and passes over layout
 * objects that are not wired.
 */
#include "app/Common.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "app/ScreenEntries.h"
#include "app/ServerPaths.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/store/Files.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/system/ParseNumber.h"
#include "platform/ui/Widgets.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta {

void Common::awake() {
  url = runtime().config("server");
}

// The order matters: file_Base is built from file_MainDirectory, and file_Database from file_Base.
// With a data folder of /data they become /data/ovrenta and /data/ovrenta/ovrenta.db.
void Common::start() {
  file_MainDirectory = kMainDirectory;
  // The random number is drawn once here, so repeated checks on one screen ask for the same
  // address.
  URL_Version = serverPaths::version(*this, randomNumber());
  URL_Database = serverPaths::database(*this);
  file_Base = runtime().dataDir().string() + "/" + file_MainDirectory;
  file_Database = file_Base + "/" + "ovrenta.db";
  file_Dat = "dataset.dat";
  file_Xml = "dataset.xml";
  URL_AssetsRoot = "db/assets";
  directory_Images = "images";
  URL_ImageClient = "client.jpg";
  URL_ImageCampaign_Thumb = "thumb.jpg";
  URL_ImageCampaign = "campaign.jpg";
  URL_Dataset = "dataset";
  URL_Promo = "Promos";
  file_Promo = kPromoFolder;
  file_Logo = "logo.jpg";
  file_AssetsRoot = kAssetsRoot;
}

std::string Common::randomNumber() const {
  std::uniform_real_distribution<float> draw(0.0f, 1e11f);
  char text[32];
  // to_chars writes no terminating zero, so the string is cut at written.ptr. It also ignores the
  // locale, so no grouping marks or decimal commas can get into a URL.
  auto written = std::to_chars(text, text + sizeof text, draw(random_));
  return std::string(text, written.ptr);
}

std::string Common::cacheBuster() const {
  return "?i%20=%20" + randomNumber();
}

std::shared_ptr<const Picture> loadPictureFile(const std::string& filePath, Log& log, FitBox box) {
  if (!files::fileExists(filePath)) return nullptr;
  auto picture = loadPicture(filePath, box, kShownPictureBudget);
  if (!picture) {
    log.error(picture.error().message);
    return nullptr;
  }
  return std::make_shared<const Picture>(std::move(*picture));
}

std::shared_ptr<const Picture> Common::LoadJPG(const std::string& filePath) const {
  return loadPictureFile(filePath, runtime().log());
}

// The reset flag decides only whether the overlay is shown; the check starts either way.
void Common::hasConnection(bool reset, int scene) {
  if (reset && Loader != nullptr) {
    Loader->setActive(true);
    setLoaderText(runtime().phrase("Internet"));
  }
  object().startTask(CheckConnection(URL_Version, scene));
}

// URL is taken by value so that the coroutine's frame owns the text while it is suspended on the
// request.
Task Common::CheckConnection(std::string URL, int scene) {
  auto request = runtime().http().get(URL);
  co_await ovrenta::request(request);
  if (!request->succeeded()) {
    // A failed request leaves version alone, so the screen gets the number of the last successful
    // check, or the initial 0. A reply that is not a number resets it to 0 below.
    noConnection(version, scene);
    co_return;
  }
  if (auto parsed = parseNumber<int>(request->body(), NumberText::Loose)) {
    version = *parsed;
    loadDatabase(version, scene, true);
  } else {
    version = 0;
    noConnection(version, scene);
  }
}

// Being offline does not stop the screen: the same hand-over follows with connected false, and
// only the main screen shows a toast.
void Common::noConnection(int serverVersion, int scene) {
  if (scene == MAIN) runtime().showToast(runtime().phrase("NoInternet"));
  loadDatabase(serverVersion, scene, false);
}

void Common::loadDatabase(int serverVersion, int scene, bool connected) {
  // Hidden before the entry is called, because openLoader does nothing while the overlay is
  // active; an entry that opens it again with its own text needs it closed first.
  if (Loader != nullptr) Loader->setActive(false);
  switch (scene) {
    case MAIN:
      if (auto* main = dynamic_cast<MainEntry*>(object().getComponent<MainEntry>()))
        main->loadDatabase(serverVersion, connected);
      break;
    case CLIENT:
      if (auto* client = object().getComponent<ClientEntry>()) client->downloadImage(connected);
      break;
    case CAMPAIGN:
      if (auto* campaign = object().getComponent<CampaignEntry>())
        campaign->downloadContent(connected);
      break;
    default:
      break;
  }
}

void Common::setLoaderText(const std::string& text) {
  if (Loader == nullptr) return;
  // Inactive children are searched too, so the label is found even while it is hidden.
  if (auto* label = Loader->getComponentInChildren<Text>(Inactive::Include)) label->text = text;
}

bool Common::loaderShown() const {
  return Loader != nullptr && Loader->activeSelf();
}

// An overlay that is already up keeps its text and progress; only a fresh opening sets the phrase
// and clears the progress line left from before.
void Common::openLoader(const std::string& translation) {
  if (Loader == nullptr || Loader->activeSelf()) return;
  Loader->setActive(true);
  setLoaderText(runtime().phrase(translation));
  setLoaderProgress("");
}

void Common::closeLoader() {
  if (Loader != nullptr && Loader->activeSelf()) Loader->setActive(false);
}

void Common::setLoaderProgress(const std::string& text) {
  if (Loader == nullptr) return;
  Object* line = Loader->findDescendant("LoaderProgress");
  if (line == nullptr) return;
  if (auto* label = line->getComponent<Text>()) label->text = text;
  line->setActive(!text.empty());
}

void Common::openMain() {
  runtime().loadScreen("Main");
}

// Opening starts the animation and then playback; closing stops playback first, so the player is
// no longer running when the panel animates shut.
void Common::openVideo(bool state) {
  if (Video == nullptr) return;
  auto* animator = Video->getComponent<Animator>();
  auto* player = Video->getComponentInChildren<VideoPlayer>(Inactive::Include);
  if (state) {
    if (animator != nullptr) animator->setBool("isOpen", true);
    if (player != nullptr) player->play();
  } else {
    if (player != nullptr) player->stop();
    if (animator != nullptr) animator->setBool("isOpen", false);
  }
}

void Common::openAboutUS(bool state) {
  if (Brenhald != nullptr) Brenhald->setActive(state);
}

void Common::openAddress(const std::string& configKey) {
  openWebPage(runtime(), runtime().config(configKey));
}

void openWebPage(Runtime& runtime, const std::string& url) {
  auto opened = runtime.handlers().openUrl(url);
  if (opened) return;
  runtime.log().error(opened.error().message);
  runtime.showToast(runtime.phrase("PageCannotOpen"));
}

void Common::openBrenhald() {
  openAddress("aboutUrl");
}

void Common::openLanding() {
  openAddress("landingUrl");
}

// The argument is ignored, so ShowPromo is set to 1 whichever way the pause state changes.
void Common::onApplicationPause(bool) {
  runtime().settings().setInt("ShowPromo", 1);
}

void Common::onApplicationQuit() {
  runtime().settings().setInt("ShowPromo", 1);
}

void Common::dump(nlohmann::json& out) const {
  out["url"] = url;
  out["version"] = version;
  out["URL_Version"] = URL_Version;
  out["file_Base"] = file_Base;
  out["file_Database"] = file_Database;
}

// The quoted names are what a layout refers to, so they must stay as they are when a C++ member is
// renamed.
void Common::registerKind(ComponentRegistry& registry) {
  registry.add<Common>("Common")
      .field("Brenhald", &Common::Brenhald)
      .field("Loader", &Common::Loader)
      .field("Video", &Common::Video)
      .method("openMain", &Common::openMain)
      .method("openVideo", &Common::openVideo)
      .method("openAboutUS", &Common::openAboutUS)
      .method("openBrenhald", &Common::openBrenhald)
      .method("openLanding", &Common::openLanding)
      .method("closeLoader", &Common::closeLoader);
}

}  // namespace ovrenta
