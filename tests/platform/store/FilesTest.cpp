#include "platform/store/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, IsPlainFileName) {
  struct Case {
    std::string_view name;
    bool plain;
  };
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
  EXPECT_THAT(*files::listFiles(client), ElementsAre("A.jpg", "b.jpg", "thumb.jpg"));
  EXPECT_THAT(*files::listDirectories(client), ElementsAre("12", "images"));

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
  EXPECT_EQ(listed.error().message, (folder / "none").string() + ": No such file or directory");
  auto read = files::readText(folder / "none.txt");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, (folder / "none.txt").string() + ": No such file or directory");
  auto readFolder = files::readBytes(folder / "dir");
  ASSERT_FALSE(readFolder.has_value());
  EXPECT_EQ(readFolder.error().message, (folder / "dir").string() + ": is a folder, not a file");
}

TEST(Files, ReadGivesEveryByte) {
  test::TempDir folder;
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
  ASSERT_TRUE(files::writeTextAtomic(marker, std::string(100000, 'a')).has_value());
  ASSERT_TRUE(files::writeTextAtomic(marker, "3").has_value());
  EXPECT_EQ(*files::readText(marker), "3");
  EXPECT_THAT(*files::listFiles(folder.path()), ElementsAre("downloaded.txt"));
  EXPECT_EQ(fs::status(marker).permissions() & fs::perms::others_read, fs::perms::others_read);
}

}  // namespace
}  // namespace ovrenta
