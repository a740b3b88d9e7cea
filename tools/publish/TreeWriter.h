#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"
#include "publish/CatalogueWriter.h"

namespace ovrenta {

// Lays out a content-server tree under one folder, the way the viewer fetches it:
//   version.php                                   the version number as text
//   db/ovrenta.db                                 the catalogue
//   db/assets/{client}/client.jpg, logo.jpg
//   db/assets/{client}/{campaign}/thumb.jpg, campaign.jpg
//   db/assets/{client}/{campaign}/{target id}/{asset}
//   db/assets/Promos/{picture}
// Pictures are generated. The target databases and any video or model are
// the caller's to add (writeFile); write() lists what it left out.
class TreeWriter {
 public:
  explicit TreeWriter(std::filesystem::path root);

  // The catalogue, version.php with its version, and a picture for every
  // picture the catalogue names.
  Result<void> write(const CatalogueWriter& catalogue);

  // version.php: the text and a line end.
  Result<void> writeVersion(std::string_view text);
  Result<void> writeCatalogue(const CatalogueWriter& catalogue);
  // `relative` must stay inside the tree.
  Result<void> writeFile(const std::filesystem::path& relative,
                         std::span<const std::uint8_t> bytes);
  // A generated picture: PNG for a ".png" name, JPEG otherwise.
  Result<void> writePicture(const std::filesystem::path& relative, int width, int height,
                            std::uint32_t seed);

  const std::filesystem::path& root() const { return root_; }
  // Paths relative to the root, in the order written.
  const std::vector<std::filesystem::path>& written() const { return written_; }
  // What write() did not make, each with the reason ("db/assets/1/10/7/clip.mp4: video").
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  Result<void> writeAsset(std::int64_t clientId, std::int64_t campaignId, std::int64_t folderId,
                          const std::string& tipo, const std::string& asset, std::uint32_t seed);

  std::filesystem::path root_;
  std::vector<std::filesystem::path> written_;
  std::vector<std::string> skipped_;
};

}  // namespace ovrenta
