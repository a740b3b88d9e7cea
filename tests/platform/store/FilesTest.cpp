/*
 * Runs the file helpers on real folders inside a TempDir and checks both the result they return
 * and what is then on disk. Failures come back as a Result whose message puts the path before the
 * reason, so the tests look at has_value() before they read a value or an error. Several
 * operations are repeated on purpose: making a folder that exists, or deleting a file or tree that
 * is gone, counts as success. The later tests cover the steps a download relies on, which are the
 * atomic write, the sweep of leftovers and the exchange of two folders.
 */
#include "platform/store/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

void writeFile(const fs::path& path, std::string_view text) {
  // The temporary stream closes at the end of the statement, so the bytes are on hand for the next
  // line. Binary mode keeps them as given. The parent folder must exist already, as a stream does
  // not create it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, IsPlainFileName) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  // Just the exact names "." and ".." are refused for their dots; "..." and "a..b" are plain. A
  // backslash is refused like a slash, though Linux allows it in a name. The explicit length 3
  // keeps the NUL inside the view; without it the view would end at "a", which is a plain name.
  const Case cases[] = {
      {"poster.jpg", true}, {"modelo_ANDROID.vexelpk", true},
      {".hidden", true},    {"...", true},
      {"a..b", true},       {"con espacio ñ.png", true},
      {"", false},          {".", false},
      {"..", false},        {"../settings.db", false},
      {"a/b", false},       {"/etc", false},
      {"a\\b", false},      {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::isPlainFileName(c.name), c.plain) << '"' << c.name << '"';
  }
}

TEST(Files, CreateListAndDeleteFolders) {
  test::TempDir folder;
  auto client = folder / "assets" / "3";
  // Neither "assets" nor "3" exists yet, so this call has to make the parents as well.
  ASSERT_TRUE(files::createDirectories(client / "images").has_value());
  ASSERT_TRUE(files::createDirectories(client / "images").has_value());  // already there
  ASSERT_TRUE(files::createDirectories(client / "12").has_value());
  writeFile(client / "thumb.jpg", "j");
  writeFile(client / "b.jpg", "j");
  writeFile(client / "A.jpg", "j");

  EXPECT_TRUE(files::directoryExists(client / "images"));
  EXPECT_FALSE(files::fileExists(client / "images"));
  EXPECT_TRUE(files::fileExists(client / "b.jpg"));
  EXPECT_FALSE(files::directoryExists(client / "b.jpg"));
  // The lists hold bare names in sorted order, although the files were written as thumb, b, A.
  // Files and folders are kept apart: "12" and "images" appear just in the second list.
  EXPECT_THAT(*files::listFiles(client), ElementsAre("A.jpg", "b.jpg", "thumb.jpg"));
  EXPECT_THAT(*files::listDirectories(client), ElementsAre("12", "images"));

  // Deleting a folder that still has entries must fail and leave it in place; deleteTree() below
  // is the call that takes the contents too.
  auto notEmpty = files::deleteEmptyDirectory(client);
  ASSERT_FALSE(notEmpty.has_value());
  EXPECT_THAT(notEmpty.error().message, HasSubstr(client.string() + ": "));
  EXPECT_TRUE(files::directoryExists(client));

  ASSERT_TRUE(files::deleteEmptyDirectory(client / "12").has_value());
  ASSERT_TRUE(files::deleteFile(client / "b.jpg").has_value());
  ASSERT_TRUE(files::deleteFile(client / "b.jpg").has_value());  // gone already
  EXPECT_THAT(*files::listFiles(client), ElementsAre("A.jpg", "thumb.jpg"));
  EXPECT_THAT(*files::listDirectories(client), ElementsAre("images"));

  ASSERT_TRUE(files::deleteTree(folder / "assets").has_value());
  EXPECT_FALSE(fs::exists(folder / "assets"));
  ASSERT_TRUE(files::deleteTree(folder / "assets").has_value());  // gone already
  EXPECT_THAT(*files::listDirectories(folder.path()), IsEmpty());
}

TEST(Files, ErrorsNameThePath) {
  test::TempDir folder;
  writeFile(folder / "plain", "x");
  ASSERT_TRUE(files::createDirectories(folder / "dir").has_value());
  struct Case {
    std::string what;
    Result<void> result;
    fs::path path;
    std::string reason;
  };
  // The operations run while this table is being built, in the order written, so "plain" and "dir"
  // have to exist before it. The loop then looks at stored results.
  const Case cases[] = {
      {"folder below a file", files::createDirectories(folder / "plain" / "sub"),
       folder / "plain" / "sub", ""},
      {"delete a folder as a file", files::deleteFile(folder / "dir"), folder / "dir",
       "is a folder, not a file"},
      {"delete a file as a folder", files::deleteEmptyDirectory(folder / "plain"), folder / "plain",
       "is not a folder"},
      {"write into a missing folder", files::writeTextAtomic(folder / "none" / "x.txt", "1"),
       folder / "none" / "x.txt", "No such file or directory"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.what;
    EXPECT_THAT(c.result.error().message, HasSubstr(c.path.string() + ": ")) << c.what;
    EXPECT_THAT(c.result.error().message, HasSubstr(c.reason)) << c.what;
  }
  auto listed = files::listFiles(folder / "none");
  ASSERT_FALSE(listed.has_value());
  // Here the whole message is compared, so nothing may stand before the path or after the reason.
  EXPECT_EQ(listed.error().message, (folder / "none").string() + ": No such file or directory");
  auto read = files::readText(folder / "none.txt");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, (folder / "none.txt").string() + ": No such file or directory");
  // Reading a folder is refused in the same words as deleting one as a file.
  auto readFolder = files::readBytes(folder / "dir");
  ASSERT_FALSE(readFolder.has_value());
  EXPECT_EQ(readFolder.error().message, (folder / "dir").string() + ": is a folder, not a file");
}

TEST(Files, ReadGivesEveryByte) {
  test::TempDir folder;
  // The length 11 is needed because the literal holds NUL bytes, and a string built without it
  // would stop at the first one. The carriage return and line feeds would show up any newline
  // translation.
  std::string binary("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  binary += std::string(200000, 'z');  // more than one read buffer
  writeFile(folder / "p.png", binary);
  auto bytes = files::readBytes(folder / "p.png");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), binary);
  EXPECT_EQ(*files::readText(folder / "p.png"), binary);
  writeFile(folder / "empty", "");
  EXPECT_EQ(*files::readText(folder / "empty"), "");
}

TEST(Files, WriteTextAtomicReplacesTheWholeFileAndLeavesNothingElse) {
  test::TempDir folder;
  auto marker = folder / "downloaded.txt";
  // A long text comes first so that the short one after it proves replacement: overwriting in
  // place without truncating would leave 99999 old letters behind the "3".
  ASSERT_TRUE(files::writeTextAtomic(marker, std::string(100000, 'a')).has_value());
  ASSERT_TRUE(files::writeTextAtomic(marker, "3").has_value());
  EXPECT_EQ(*files::readText(marker), "3");
  // The listing would also show a temporary file left beside the target.
  EXPECT_THAT(*files::listFiles(folder.path()), ElementsAre("downloaded.txt"));
  // A temporary file made by mkstemp is readable by its owner alone, and renaming keeps that mode,
  // so the finished file's permission for others is checked. The mask ignores the other bits.
  EXPECT_EQ(fs::status(marker).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(Files, RemoveLeftoversTakesPartsAndStagingButNothingElse) {
  test::TempDir dir;
  // The sweep gets root / "ovrenta", not root itself, so "elsewhere" lies outside it and can be
  // reached just through the link.
  const fs::path root = dir / "data";
  fs::create_directories(root / "ovrenta/assets/1/10.download/nested");
  fs::create_directories(root / "ovrenta/assets/1/10");
  fs::create_directories(root / "elsewhere");
  writeFile(root / "ovrenta/ovrenta.db.download.part", "half a catalogue");
  writeFile(root / "ovrenta/ovrenta.db", "the catalogue");
  writeFile(root / "ovrenta/assets/1/10.download/nested/x.mp4", "staged");
  writeFile(root / "ovrenta/assets/1/10/poster.jpg.part", "half a poster");
  writeFile(root / "ovrenta/assets/1/10/.downloaded.txt.tmp-a1B2c3", "3");
  writeFile(root / "ovrenta/assets/1/10/poster.jpg", "poster");
  writeFile(root / "ovrenta/assets/1/10/partial.jpg", "a name that only looks like one");
  writeFile(root / "elsewhere/kept.part", "outside the root");
  // A link to a folder outside is neither followed nor removed.
  fs::create_directory_symlink(root / "elsewhere", root / "ovrenta/assets/link");

  auto removed = files::removeLeftovers(root / "ovrenta");
  ASSERT_TRUE(removed) << removed.error().message;
  std::vector<std::string> names;
  // Paths are made relative to drop the temporary folder's name, then sorted so that the check
  // does not depend on the order of the walk.
  for (const auto& path : *removed) names.push_back(fs::relative(path, root).string());
  std::sort(names.begin(), names.end());
  // The staging folder is reported once, as a whole, without the file nested in it. It comes first
  // because '.' sorts before '/', which puts "10.download" ahead of "10/".
  EXPECT_THAT(
      names,
      ElementsAre("ovrenta/assets/1/10.download", "ovrenta/assets/1/10/.downloaded.txt.tmp-a1B2c3",
                  "ovrenta/assets/1/10/poster.jpg.part", "ovrenta/ovrenta.db.download.part"));
  for (const char* kept : {"ovrenta/ovrenta.db", "ovrenta/assets/1/10/poster.jpg",
                           "ovrenta/assets/1/10/partial.jpg", "elsewhere/kept.part"}) {
    EXPECT_TRUE(fs::exists(root / kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(root / "ovrenta/assets/1/10.download"));
  // A second sweep finds nothing, and a root that does not exist is an empty result, not an error.
  auto again = files::removeLeftovers(root / "ovrenta");
  ASSERT_TRUE(again);
  EXPECT_THAT(*again, IsEmpty());
  auto missing = files::removeLeftovers(root / "absent");
  ASSERT_TRUE(missing);
  EXPECT_THAT(*missing, IsEmpty());
}

TEST(Files, ExchangeSwapsTwoFoldersWhole) {
  test::TempDir dir;
  fs::create_directories(dir / "10");
  fs::create_directories(dir / "10.download");
  writeFile(dir / "10/downloaded.txt", "3");
  writeFile(dir / "10.download/downloaded.txt", "4");
  // Both names still exist afterwards, each with the other's contents, so the old version "3"
  // remains under the staging name.
  ASSERT_TRUE(files::exchange(dir / "10.download", dir / "10"));
  EXPECT_EQ(*files::readText(dir / "10/downloaded.txt"), "4");
  EXPECT_EQ(*files::readText(dir / "10.download/downloaded.txt"), "3");
  // "11.download" was never made. The failed exchange has to name it and leave "10" with the
  // contents it had.
  auto failed = files::exchange(dir / "11.download", dir / "10");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr("11.download"));
  EXPECT_EQ(*files::readText(dir / "10/downloaded.txt"), "4");
}

}  // namespace
}  // namespace ovrenta
