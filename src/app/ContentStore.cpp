/*
 * Builds the store's paths as text, from the base folder down through client and campaign to a
 * single file. The functions ending in In take a folder, so one set of file names serves both a
 * campaign's folder and its staging folder, and the versions taking ids just put the campaign
 * folder in front. Names are read from the referenced Common at each call, so that object must
 * outlive the store and its start must have run before paths are asked for. The static functions
 * work without it, from constants. Text from the catalogue passes through plainFileName before it
 * is joined.
 */
#include "app/ContentStore.h"

#include "app/Common.h"
#include "platform/store/Files.h"
#include "platform/system/Log.h"

namespace ovrenta {

// The second argument only words the error: a refused value ../x checked as an asset is reported
// as asset "../x" is not a plain file name.
Result<std::string> plainFileName(std::string_view value, std::string_view what) {
  if (!files::isPlainFileName(value))
    return fail(std::string(what) + " \"" + std::string(value) + "\" is not a plain file name");
  return std::string(value);
}

std::string ContentStore::contentRoot() const {
  return c_.file_Base + "/" + c_.file_AssetsRoot;
}

// A number turned to text cannot hold a separator, so this overload needs no check and cannot
// fail. With a data folder of /data, client 7 gets /data/ovrenta/assets/7.
std::string ContentStore::clientFolder(int clientId) const {
  return contentRoot() + "/" + std::to_string(clientId);
}

std::string ContentStore::imagesFolder(int clientId) const {
  return clientFolder(clientId) + "/" + c_.directory_Images;
}

std::string ContentStore::clientPicture(int clientId) const {
  return imagesFolder(clientId) + "/" + c_.URL_ImageClient;
}

std::string ContentStore::clientLogo(int clientId) const {
  return imagesFolder(clientId) + "/" + c_.file_Logo;
}

std::string ContentStore::campaignFolder(int clientId, int campaignId) const {
  return clientFolder(clientId) + "/" + std::to_string(campaignId);
}

// Campaign 12 of client 7 is staged in 7/12.download; the suffix keeps it from matching any
// numeric campaign folder.
std::string ContentStore::stagingFolder(int clientId, int campaignId) const {
  return campaignFolder(clientId, campaignId) + ".download";
}

std::string ContentStore::campaignThumbIn(const std::string& folder) const {
  return folder + "/" + c_.URL_ImageCampaign_Thumb;
}

std::string ContentStore::campaignPictureIn(const std::string& folder) const {
  return folder + "/" + c_.URL_ImageCampaign;
}

std::string ContentStore::datasetXmlIn(const std::string& folder) const {
  return folder + "/" + c_.file_Xml;
}

std::string ContentStore::datasetDatIn(const std::string& folder) const {
  return folder + "/" + c_.file_Dat;
}

// The marker lies inside the folder it describes, so it moves along when a staging folder is
// renamed into place.
std::string ContentStore::versionMarkerIn(const std::string& folder) const {
  return folder + "/downloaded.txt";
}

Result<std::string> ContentStore::campaignFileIn(const std::string& folder,
                                                 std::string_view name) const {
  auto plain = plainFileName(name, "asset");
  if (!plain) return plain;
  return folder + "/" + *plain;
}

Result<std::string> ContentStore::modelPackageIn(const std::string& folder,
                                                 std::string_view asset) const {
  // The bare asset name is checked before the suffix is added: robot becomes robot_ANDROID.vexelpk
  // in the given folder.
  auto plain = plainFileName(asset, "model asset");
  if (!plain) return plain;
  return folder + "/" + *plain + std::string(kModelSuffix);
}

std::string ContentStore::campaignThumb(int clientId, int campaignId) const {
  return campaignThumbIn(campaignFolder(clientId, campaignId));
}

std::string ContentStore::campaignPicture(int clientId, int campaignId) const {
  return campaignPictureIn(campaignFolder(clientId, campaignId));
}

std::string ContentStore::datasetXml(int clientId, int campaignId) const {
  return datasetXmlIn(campaignFolder(clientId, campaignId));
}

std::string ContentStore::datasetDat(int clientId, int campaignId) const {
  return datasetDatIn(campaignFolder(clientId, campaignId));
}

std::string ContentStore::versionMarker(int clientId, int campaignId) const {
  return versionMarkerIn(campaignFolder(clientId, campaignId));
}

Result<std::string> ContentStore::campaignFile(int clientId, int campaignId,
                                               std::string_view name) const {
  return campaignFileIn(campaignFolder(clientId, campaignId), name);
}

Result<std::string> ContentStore::modelPackage(int clientId, int campaignId,
                                               std::string_view asset) const {
  return modelPackageIn(campaignFolder(clientId, campaignId), asset);
}

// A failure is only logged, so the caller cannot tell it from a sweep that found nothing.
void ContentStore::removeLeftovers(Log& log) const {
  auto removed = files::removeLeftovers(contentRoot());
  if (!removed) {
    log.error(removed.error().message);
    return;
  }
  for (const auto& path : *removed) log.warning("removed the leftover " + path.string());
}

// Must give the same path as promotionsFolder, which gets these constants through Common::start;
// for /data both yield /data/ovrenta/assets/Promos.
std::string ContentStore::promotionsFolderIn(const std::string& dataDir) {
  return dataDir + "/" + kMainDirectory + "/" + kAssetsRoot + "/" + kPromoFolder;
}

// Sits beside the assets folder, not in it, so the sweep in removeLeftovers, which starts at the
// content root, does not cover it.
std::string ContentStore::keptPromotionIn(const std::string& dataDir) {
  return dataDir + "/" + kMainDirectory + "/promotion.pixels";
}

std::string ContentStore::promotionsFolder() const {
  return contentRoot() + "/" + c_.file_Promo;
}

Result<std::string> ContentStore::promotionPicture(std::string_view name) const {
  auto plain = plainFileName(name, "promotion picture");
  if (!plain) return plain;
  return promotionsFolder() + "/" + *plain;
}

// The text is used exactly as given: "7" leads to the same folder as the number 7, but "07" names
// another one.
Result<std::string> ContentStore::clientFolder(std::string_view clientId) const {
  auto plain = plainFileName(clientId, "client id");
  if (!plain) return plain;
  return contentRoot() + "/" + *plain;
}

Result<std::string> ContentStore::imagesFolder(std::string_view clientId) const {
  auto folder = clientFolder(clientId);
  if (!folder) return folder;
  return *folder + "/" + c_.directory_Images;
}

// The client id is checked first, so when both ids are bad the error names the client's.
Result<std::string> ContentStore::campaignFolder(std::string_view clientId,
                                                 std::string_view campaignId) const {
  auto folder = clientFolder(clientId);
  if (!folder) return folder;
  auto plain = plainFileName(campaignId, "campaign id");
  if (!plain) return plain;
  return *folder + "/" + *plain;
}

}  // namespace ovrenta
