/*
 * Writes a content tree for a catalogue, with generated patterns as its pictures. The version and
 * the catalogue go first, then the pictures of clients, campaigns, targets, extras and promotions;
 * the first failure ends the run and leaves the files already written in place. Written paths
 * gather in written_, while entries that get no file add a line to skipped_ and do not count as
 * failures. Campaigns must come before targets and extras, because they fill the map that tells
 * which client's folder those belong in.
 */
#include "publish/TreeWriter.h"

#include <fstream>
#include <map>
#include <system_error>

#include "publish/PatternPicture.h"

namespace ovrenta {

namespace {

constexpr int kClientSize[2] = {640, 360};
constexpr int kLogoSize[2] = {256, 256};
constexpr int kThumbSize[2] = {320, 180};
constexpr int kCampaignSize[2] = {640, 360};
constexpr int kTargetSize[2] = {480, 640};
constexpr int kLinkSize[2] = {128, 128};
constexpr int kPromotionSize[2] = {720, 1280};

// A catalogue value that would leave its folder is not written; the viewer
// refuses such values too.
bool isPlainFileName(const std::string& name) {
  // The explicit length 3 puts the NUL character into the searched set; without it the view would
  // end after the backslash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Judges the path by its parts alone, without looking at the disk: db/../x is refused although it
// would end up inside the tree.
bool staysInside(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

std::filesystem::path assetsFolder() {
  return std::filesystem::path("db") / "assets";
}

// Hashes the kind, the id and the name byte by byte in unsigned arithmetic that wraps, so an entry
// gets the same seed, and so asks for the same pattern, on every run. The kind keeps a client's
// picture and logo from starting from the same text. The cast makes the result independent of
// whether char is signed.
std::uint32_t seedOf(std::string_view kind, std::int64_t id, std::string_view name = {}) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::string_view text) {
    for (char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  };
  mix(kind);
  mix(std::to_string(id));
  mix(name);
  return hash;
}

}  // namespace

TreeWriter::TreeWriter(std::filesystem::path root) : root_(std::move(root)) {}

Result<void> TreeWriter::writeFile(const std::filesystem::path& relative,
                                   std::span<const std::uint8_t> bytes) {
  if (!staysInside(relative)) {
    return fail(relative.string() + ": not a path inside the tree");
  }
  const auto file = root_ / relative;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return fail(file.string() + ": cannot make its folder: " + error.message());
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk only on closing, so the stream is tested afterwards. That
  // one test also covers a failed open and a failed write.
  out.close();
  if (!out) {
    return fail(file.string() + ": cannot write");
  }
  written_.push_back(relative);
  return {};
}

Result<void> TreeWriter::writeVersion(std::string_view text) {
  // The span passed on only points into this string, which therefore has to live until writeFile
  // returns.
  const std::string content = std::string(text) + "\n";
  return writeFile("version.php", std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                            content.size()));
}

Result<void> TreeWriter::writeCatalogue(const CatalogueWriter& catalogue) {
  const auto relative = std::filesystem::path("db") / "ovrenta.db";
  if (auto done = catalogue.write(root_ / relative); !done) return done;
  // The catalogue writes its own file instead of going through writeFile, so its path is recorded
  // here.
  written_.push_back(relative);
  return {};
}

Result<void> TreeWriter::writePicture(const std::filesystem::path& relative, int width, int height,
                                      std::uint32_t seed) {
  const auto picture = makePatternPicture(width, height, seed);
  // The comparison is exact: every extension other than .png, .PNG included, gets JPEG bytes.
  const bool png = relative.extension() == ".png";
  auto encoded = png ? encodePng(picture) : encodeJpeg(picture);
  if (!encoded) {
    return fail(relative.string() + ": " + encoded.error().message);
  }
  return writeFile(relative, *encoded);
}

// Places the asset by ids: client 3, campaign 8 and folder 21 give db/assets/3/8/21. Only "image"
// and "Link" produce a file; other kinds are noted in skipped_ and still return success, so that
// write() carries on.
Result<void> TreeWriter::writeAsset(std::int64_t clientId, std::int64_t campaignId,
                                    std::int64_t folderId, const std::string& tipo,
                                    const std::string& asset, std::uint32_t seed) {
  const auto folder = assetsFolder() / std::to_string(clientId) / std::to_string(campaignId) /
                      std::to_string(folderId);
  if (!isPlainFileName(asset)) {
    // The "?" takes the name's place because joining an absolute name to the folder would replace
    // the folder.
    skipped_.push_back((folder / "?").string() + ": '" + asset + "' is not a plain file name");
    return {};
  }
  if (tipo == "image" || tipo == "Link") {
    const auto& size = tipo == "image" ? kTargetSize : kLinkSize;
    return writePicture(folder / asset, size[0], size[1], seed);
  }
  // A model is listed under its package name, so ball is reported as ball_ANDROID.vexelpk. Any
  // kind not matched so far falls to the else branch and is reported as a video.
  if (tipo == "model") {
    skipped_.push_back((folder / (asset + "_ANDROID.vexelpk")).string() + ": model");
  } else {
    skipped_.push_back((folder / asset).string() + ": video");
  }
  return {};
}

Result<void> TreeWriter::write(const CatalogueWriter& catalogue) {
  if (auto done = writeVersion(catalogue.versionText()); !done) return done;
  if (auto done = writeCatalogue(catalogue); !done) return done;

  std::map<std::int64_t, std::int64_t> clientOfCampaign;
  for (const auto& client : catalogue.clients()) {
    const auto folder = assetsFolder() / std::to_string(client.id);
    if (auto done = writePicture(folder / "client.jpg", kClientSize[0], kClientSize[1],
                                 seedOf("client", client.id));
        !done) {
      return done;
    }
    if (auto done = writePicture(folder / "logo.jpg", kLogoSize[0], kLogoSize[1],
                                 seedOf("logo", client.id));
        !done) {
      return done;
    }
  }
  for (const auto& campaign : catalogue.campaigns()) {
    // Targets and extras carry only a campaign id, so the client part of their path is looked up
    // here. If a campaign id occurs twice, the later client wins.
    clientOfCampaign[campaign.id] = campaign.idEmpresa;
    const auto folder =
        assetsFolder() / std::to_string(campaign.idEmpresa) / std::to_string(campaign.id);
    if (auto done = writePicture(folder / "thumb.jpg", kThumbSize[0], kThumbSize[1],
                                 seedOf("thumb", campaign.id));
        !done) {
      return done;
    }
    if (auto done = writePicture(folder / "campaign.jpg", kCampaignSize[0], kCampaignSize[1],
                                 seedOf("campaign", campaign.id));
        !done) {
      return done;
    }
  }
  for (const auto& target : catalogue.targets()) {
    auto client = clientOfCampaign.find(target.idcampana);
    // Without its campaign there is no client id to build the folder from, so the entry is noted
    // and the loop goes on.
    if (client == clientOfCampaign.end()) {
      skipped_.push_back("target " + std::to_string(target.id) + ": no campaign " +
                         std::to_string(target.idcampana));
      continue;
    }
    if (auto done = writeAsset(client->second, target.idcampana, target.id, target.tipo,
                               target.asset, seedOf("target", target.id, target.asset));
        !done) {
      return done;
    }
  }
  for (const auto& extra : catalogue.extras()) {
    auto client = clientOfCampaign.find(extra.campaignId);
    if (client == clientOfCampaign.end()) {
      skipped_.push_back("extra " + std::to_string(extra.id) + ": no campaign " +
                         std::to_string(extra.campaignId));
      continue;
    }
    // An extra shares the folder of its target. Every kind but "Link" is passed as "video", so an
    // extra marked "image" is reported as skipped and not drawn.
    if (auto done = writeAsset(client->second, extra.campaignId, extra.targetId,
                               extra.tipo == "Link" ? "Link" : "video", extra.asset,
                               seedOf("extra", extra.id, extra.asset));
        !done) {
      return done;
    }
  }
  for (const auto& promotion : catalogue.promotions()) {
    if (!isPlainFileName(promotion.imagen)) {
      skipped_.push_back("promotion " + std::to_string(promotion.id) + ": '" + promotion.imagen +
                         "' is not a plain file name");
      continue;
    }
    // All promotions share one folder, so two that name the same file write it twice and the later
    // picture stays.
    if (auto done = writePicture(assetsFolder() / "Promos" / promotion.imagen, kPromotionSize[0],
                                 kPromotionSize[1], seedOf("promotion", promotion.id));
        !done) {
      return done;
    }
  }
  return {};
}

}  // namespace ovrenta
