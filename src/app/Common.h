#pragma once

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/DownloadLimits.h"
#include "platform/engine/Component.h"
#include "platform/engine/Task.h"
#include "platform/media/Picture.h"

namespace ovrenta {

class Object;
class ComponentRegistry;

// The folders of the content store, as Common::start names them: the data
// folder's main directory, the content root under it, the promotions' folder.
inline constexpr const char* kMainDirectory = "ovrenta";
inline constexpr const char* kAssetsRoot = "assets";
inline constexpr const char* kPromoFolder = "Promos";

// Settings shared by every screen, the busy overlay, the start-up connection
// check and a few actions. One sits on each screen's controller object and
// starts before the controller.
class Common : public Component {
 public:
  static constexpr int MAIN = 0;
  static constexpr int CLIENT = 1;
  static constexpr int CAMPAIGN = 2;

  // Wired in the layout.
  Object* Brenhald = nullptr;
  Object* Loader = nullptr;
  int version = 0;
  Object* Video = nullptr;

  std::string url;
  std::string URL_Version;
  std::string URL_Database;
  std::string URL_ImageClient;
  std::string URL_ImageCampaign_Thumb;
  std::string URL_ImageCampaign;
  std::string URL_AssetsRoot;
  std::string URL_Dataset;
  std::string URL_Promo;
  std::string file_AssetsRoot;
  std::string file_Database;
  std::string file_Base;
  std::string file_MainDirectory;
  std::string directory_Images;
  std::string file_Dat;
  std::string file_Xml;
  std::string file_Promo;
  std::string file_Logo;

  void awake() override;
  void start() override;
  void onApplicationPause(bool paused) override;
  void onApplicationQuit() override;
  void dump(nlohmann::json& out) const override;

  // A JPEG or PNG file as a picture; nothing for a missing file, nothing and
  // an error line for a file that does not decode.
  std::shared_ptr<const Picture> LoadJPG(const std::string& filePath) const;

  void hasConnection(bool reset, int scene);
  void openLoader(const std::string& translation);
  void closeLoader();
  // The overlay's progress line; empty hides it.
  void setLoaderProgress(const std::string& text);
  bool loaderShown() const;

  void openMain();
  void openVideo(bool state);
  void openAboutUS(bool state);
  void openBrenhald();
  void openLanding();

  // A random number in [0, 10^11] as the URLs carry it.
  std::string randomNumber() const;
  // The cache-busting suffix of content URLs: "?i = " and a fresh number,
  // with the blanks percent-encoded as a URL must carry them.
  std::string cacheBuster() const;

  static void registerKind(ComponentRegistry& registry);

 private:
  Task CheckConnection(std::string URL, int scene);
  void noConnection(int serverVersion, int scene);
  void loadDatabase(int serverVersion, int scene, bool connected);
  void setLoaderText(const std::string& text);
  void openAddress(const std::string& configKey);

  mutable std::mt19937_64 random_{std::random_device{}()};
};

class Log;
class Runtime;

// Hands a web address to the system browser; one that is refused (not http or https, or empty)
// or that no browser takes is logged and said on the screen ("PageCannotOpen").
void openWebPage(Runtime& runtime, const std::string& url);

// A JPEG or PNG file as a picture: nothing for a missing file, nothing and an
// error line for one that does not decode. Screens reach it as LoadJPG.
// Downloaded pictures are refused before they cost more than this: the file
// as large as a picture download may be, and kMaxShownPicturePixels.
inline constexpr PictureBudget kShownPictureBudget{downloadLimit(DownloadKind::Picture),
                                                   kMaxShownPicturePixels};

std::shared_ptr<const Picture> loadPictureFile(const std::string& filePath, Log& log,
                                               FitBox box = {});

}  // namespace ovrenta
