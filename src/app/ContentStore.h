#pragma once

#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

class Common;
class Log;

// Paths of the local content store under the base folder, composed from the
// screen's settings. Catalogue values that become path parts must be plain
// file names; anything else is refused, so nothing is ever written outside
// the campaign's own folder.
class ContentStore {
 public:
  explicit ContentStore(const Common& common) : c_(common) {}

  // The promotions' folder of a data folder, before any screen has started.
  static std::string promotionsFolderIn(const std::string& dataDir);
  // Where the stored promotion's picture is kept decoded between runs, outside the promotions'
  // folder (which holds the one picture).
  static std::string keptPromotionIn(const std::string& dataDir);

  std::string contentRoot() const;
  std::string clientFolder(int clientId) const;
  std::string imagesFolder(int clientId) const;
  std::string clientPicture(int clientId) const;
  std::string clientLogo(int clientId) const;
  std::string campaignFolder(int clientId, int campaignId) const;
  std::string campaignThumb(int clientId, int campaignId) const;
  std::string campaignPicture(int clientId, int campaignId) const;
  std::string datasetXml(int clientId, int campaignId) const;
  std::string datasetDat(int clientId, int campaignId) const;
  std::string versionMarker(int clientId, int campaignId) const;
  // A target's or an extra's file, flat in the campaign folder.
  Result<std::string> campaignFile(int clientId, int campaignId, std::string_view name) const;
  // The model package of a "model" target: the asset name + "_ANDROID.vexelpk".
  Result<std::string> modelPackage(int clientId, int campaignId, std::string_view asset) const;
  // Where a refresh fetches a campaign's next version, beside its folder and
  // on the same file system, so that it can take the folder's place by a rename.
  std::string stagingFolder(int clientId, int campaignId) const;
  // The files of a campaign as laid out in `folder`: the campaign folder or
  // its staging folder.
  std::string campaignPictureIn(const std::string& folder) const;
  std::string campaignThumbIn(const std::string& folder) const;
  std::string datasetXmlIn(const std::string& folder) const;
  std::string datasetDatIn(const std::string& folder) const;
  std::string versionMarkerIn(const std::string& folder) const;
  Result<std::string> campaignFileIn(const std::string& folder, std::string_view name) const;
  Result<std::string> modelPackageIn(const std::string& folder, std::string_view asset) const;

  std::string promotionsFolder() const;
  Result<std::string> promotionPicture(std::string_view name) const;

  // The same folders for ids the catalogue hands over as text; an id that is not a plain file
  // name is refused.
  Result<std::string> clientFolder(std::string_view clientId) const;
  Result<std::string> imagesFolder(std::string_view clientId) const;
  Result<std::string> campaignFolder(std::string_view clientId, std::string_view campaignId) const;

  // Removes what killed transfers and chains left below the content root
  // (partial files, staging folders), each with a warning line.
  void removeLeftovers(Log& log) const;

  static constexpr std::string_view kModelSuffix = "_ANDROID.vexelpk";

 private:
  const Common& c_;
};

// Refuses a catalogue value that is not a plain file name, naming what it is.
Result<std::string> plainFileName(std::string_view value, std::string_view what);

}  // namespace ovrenta
