#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/system/Error.h"
#include "publish/CatalogueRows.h"

namespace ovrenta {

// Collects catalogue rows and writes them as the SQLite file the viewer
// downloads. Only the tables and columns the viewer reads are made, in the
// order it reads them by position.
class CatalogueWriter {
 public:
  void addClient(CatalogueClient client) { clients_.push_back(std::move(client)); }
  void addCampaign(CatalogueCampaign campaign) { campaigns_.push_back(std::move(campaign)); }
  void addTarget(CatalogueTarget target) { targets_.push_back(std::move(target)); }
  void addExtra(CatalogueExtra extra) { extras_.push_back(std::move(extra)); }
  void addPromotion(CataloguePromotion promotion) { promotions_.push_back(std::move(promotion)); }

  void setVersion(std::int64_t number) { version_ = number; }
  // Stored as text as given ("07", "4.2"), for viewers that must cope with it.
  void setVersionText(std::string text) { version_ = std::move(text); }
  // Leaves the Version table empty.
  void clearVersion() { version_.reset(); }

  // The version row's value as the viewer reads it; empty when there is none.
  std::string versionText() const;

  const std::vector<CatalogueClient>& clients() const { return clients_; }
  const std::vector<CatalogueCampaign>& campaigns() const { return campaigns_; }
  const std::vector<CatalogueTarget>& targets() const { return targets_; }
  const std::vector<CatalogueExtra>& extras() const { return extras_; }
  const std::vector<CataloguePromotion>& promotions() const { return promotions_; }

  // Writes everything in one transaction to a file beside `file`, then renames
  // it into place, so a reader never sees half a catalogue. Missing folders
  // are made.
  Result<void> write(const std::filesystem::path& file) const;

 private:
  std::vector<CatalogueClient> clients_;
  std::vector<CatalogueCampaign> campaigns_;
  std::vector<CatalogueTarget> targets_;
  std::vector<CatalogueExtra> extras_;
  std::vector<CataloguePromotion> promotions_;
  std::optional<std::variant<std::int64_t, std::string>> version_ = std::int64_t{1};
};

}  // namespace ovrenta
