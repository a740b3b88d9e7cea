#pragma once

#include <string>
#include <vector>

#include "app/ScreenEntries.h"
#include "platform/engine/Component.h"
#include "platform/engine/Task.h"

namespace ovrenta {

class Common;
class InputField;
class Text;
class Object;
class ComponentRegistry;
class CatalogueDb;
class PictureAhead;
class SettingsStore;
struct FitBox;

// The start screen: keeps a current catalogue on the device, removes the
// files of deleted clients and campaigns, looks up typed codes and shows the
// current promotion.
class Main : public Component, public MainEntry {
 public:
  Common* comm = nullptr;
  InputField* enter = nullptr;
  Text* error = nullptr;
  Text* dbVersion = nullptr;
  Object* promo = nullptr;

  void start() override;

  void loadDatabase(int version, bool hasConnection) override;
  bool checkVersion(CatalogueDb& db, int version);
  // Deletes a file if there is one; false, with an error line, when it cannot be deleted.
  static bool DeleteFile(const std::string& fileToDelete, class Log& log);

  // The checks of a freshly stored or newly current catalogue, all on `db`.
  void cleanCache(CatalogueDb& db);
  // The same on one connection of its own.
  void cleanCache();
  // Empties and removes a folder of the content store; any failure ends the removal quietly.
  void deleteFiles(const std::string& folder);

  void loadCode();
  void loadPromoCode(const std::string& code);
  std::vector<std::string> checkCode(const std::string& code);

  void checkPromo(CatalogueDb& db);
  void setImage(const std::string& savePath, const std::string& code);
  void closePromo();

  static void registerKind(ComponentRegistry& registry);

  // Starts decoding the stored promotion's picture, fitted to the screen, for the start screen
  // to take (through the runtime's PictureAhead service) once the catalogue confirms it: the
  // decode then overlaps the viewer's start instead of following the version check. Called
  // before the settings are open, so that it starts as early as it can; once they are,
  // keepPromotionAhead drops it when the settings say that no promotion is shown.
  static void decodePromotionAhead(PictureAhead& ahead, const std::string& dataDir,
                                   FitBox screen);
  static void keepPromotionAhead(PictureAhead& ahead, SettingsStore& settings);

  // Where a catalogue download lands before it has been checked.
  std::string downloadPath() const;

 private:
  Task downloadDatabase();
  Task downloadContent(std::string url, std::string savePath, std::string code);
  void openCode(const std::vector<std::string>& found);
  CatalogueDb catalogue() const;
  // Where the promotion's picture is shown, in screen pixels.
  FitBox promoBox() const;
};

}  // namespace ovrenta
