/*
 * Checks that a catalogue is turned into a folder tree with a version file, a database and
 * generated pictures, and that nothing lands outside that folder. One catalogue holding both
 * supported and unsupported assets is written once, and the result is then compared with the disk,
 * with skipped() and with written(). A second test hands paths straight to writeFile() to see
 * which ones it refuses.
 */
#include "publish/TreeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "CatalogueQuery.h"
#include "platform/media/Picture.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// A file that cannot be opened reads as an empty string, so callers that assert non-empty bytes
// also catch a missing file.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Campaign 50 carries the targets and extras while 51 has none, so 51 shows which pictures a bare
// campaign still gets. The two names starting with "../" must be skipped without failing the whole
// write.
CatalogueWriter catalogueWithEveryKindOfAsset() {
  CatalogueWriter catalogue;
  catalogue.setVersion(9);
  catalogue.addClient({.id = 5, .nombre = "Cinco", .codigo = "cinco"});
  catalogue.addCampaign({.id = 50, .idEmpresa = 5, .nombre = "Cincuenta", .codigo = "c50"});
  catalogue.addCampaign({.id = 51, .idEmpresa = 5, .nombre = "Otra", .codigo = "c51"});
  catalogue.addTarget(
      {.id = 500, .idcampana = 50, .nombre = "a", .tipo = "image", .asset = "a.jpg"});
  catalogue.addTarget(
      {.id = 501, .idcampana = 50, .nombre = "b", .tipo = "image", .asset = "b.png"});
  catalogue.addTarget(
      {.id = 502, .idcampana = 50, .nombre = "c", .tipo = "video", .asset = "clip.mp4"});
  catalogue.addTarget(
      {.id = 503, .idcampana = 50, .nombre = "d", .tipo = "model", .asset = "robot"});
  catalogue.addTarget(
      {.id = 504, .idcampana = 50, .nombre = "e", .tipo = "image", .asset = "../evil.jpg"});
  catalogue.addExtra(
      {.id = 1, .targetId = 500, .campaignId = 50, .tipo = "Link", .asset = "button.png"});
  catalogue.addExtra(
      {.id = 2, .targetId = 500, .campaignId = 50, .tipo = "Video", .asset = "extra.mp4"});
  catalogue.addPromotion({.id = 1, .imagen = "promo.jpg", .codigo = "cinco"});
  catalogue.addPromotion({.id = 2, .imagen = "../escape.jpg", .codigo = "cinco"});
  return catalogue;
}

TEST(TreeWriter, LaysOutTheTreeTheViewerFetches) {
  test::TempDir temp{"tree"};
  TreeWriter tree(temp / "tree");
  auto written = tree.write(catalogueWithEveryKindOfAsset());
  ASSERT_TRUE(written) << written.error().message;

  EXPECT_EQ(readFile(temp / "tree" / "version.php"), "9\n");
  EXPECT_EQ(test::queryCatalogue(temp / "tree" / "db" / "ovrenta.db", "select number from Version"),
            (test::Rows{{"9"}}));
  struct Picture {
    const char* path;
    bool png;
  } pictures[] = {
      {"db/assets/5/client.jpg", false},       {"db/assets/5/logo.jpg", false},
      {"db/assets/5/50/thumb.jpg", false},     {"db/assets/5/50/campaign.jpg", false},
      {"db/assets/5/51/thumb.jpg", false},     {"db/assets/5/51/campaign.jpg", false},
      {"db/assets/5/50/500/a.jpg", false},     {"db/assets/5/50/501/b.png", true},
      {"db/assets/5/50/500/button.png", true}, {"db/assets/Promos/promo.jpg", false},
  };
  // Holds whole file contents: two identical pictures would collapse into one entry and make the
  // set smaller than the table.
  std::set<std::string> contents;
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.path);
    const auto bytes = readFile(temp / "tree" / picture.path);
    ASSERT_FALSE(bytes.empty());
    // The signature has to agree with the extension: b.png must hold real PNG data, and a.jpg must
    // not.
    EXPECT_EQ(bytes.starts_with("\x89PNG"), picture.png);
    auto decoded = loadPicture(temp / "tree" / picture.path);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_GT(decoded->width, 0);
    contents.insert(bytes);
  }
  EXPECT_EQ(contents.size(), std::size(pictures)) << "some generated pictures are identical";

  // The order matters in this comparison: targets come first, then extras, then promotions. A
  // refused name shows up as '?' in the path, with the original text quoted after it.
  EXPECT_EQ(tree.skipped(), (std::vector<std::string>{
                                "db/assets/5/50/502/clip.mp4: video",
                                "db/assets/5/50/503/robot_ANDROID.vexelpk: model",
                                "db/assets/5/50/504/?: '../evil.jpg' is not a plain file name",
                                "db/assets/5/50/500/extra.mp4: video",
                                "promotion 2: '../escape.jpg' is not a plain file name",
                            }));

  // Everything on disk is listed, and nothing went outside the tree.
  std::set<std::filesystem::path> onDisk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp / "tree")) {
    // Paths are made relative to the tree because written() lists them that way. Comparing sets
    // leaves out the order of writing.
    if (entry.is_regular_file()) onDisk.insert(entry.path().lexically_relative(temp / "tree"));
  }
  EXPECT_EQ(onDisk, std::set<std::filesystem::path>(tree.written().begin(), tree.written().end()));
  // The temporary folder may hold a single entry, the tree itself; a file that escaped by one
  // level would be a second.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(TreeWriter, WriteFileStaysInsideTheTree) {
  test::TempDir temp{"tree"};
  TreeWriter tree(temp / "tree");
  const std::uint8_t byte = 1;
  // The third path goes down one folder and up two, so it leaves the tree although it starts
  // inside it. The empty path names no file and is refused with the same message.
  for (const char* path : {"../outside.txt", "/tmp/absolute.txt", "db/../../outside.txt", ""}) {
    SCOPED_TRACE(path);
    auto written = tree.writeFile(path, std::span(&byte, 1));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, std::string(path) + ": not a path inside the tree");
  }
  ASSERT_TRUE(tree.writeFile("db/assets/1/10/dataset.xml", std::span(&byte, 1)));
  EXPECT_EQ(readFile(temp / "tree" / "db/assets/1/10/dataset.xml"), "\x01");
  // The version is passed as text, so the leading zero of "07" must survive into the file.
  ASSERT_TRUE(tree.writeVersion("07"));
  EXPECT_EQ(readFile(temp / "tree" / "version.php"), "07\n");
}

}  // namespace
}  // namespace ovrenta
