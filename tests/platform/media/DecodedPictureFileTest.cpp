#include "platform/media/DecodedPictureFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "support/TempDir.h"
#include "support/TestPicture.h"

namespace ovrenta {
namespace {

using test::patternPicture;

std::vector<std::uint8_t> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A small picture is read, one as large as a screen is mapped from the file; both are the
// pixels that were kept, and a picture mapped from the file is its own copy: writing into it
// changes neither the file nor a picture loaded from it later.
TEST(DecodedPictureFile, KeepsThePixelsOfThePictureItWasGiven) {
  test::TempDir dir("decoded-picture");
  const std::vector<std::uint8_t> jpeg{1, 2, 3, 4, 5};
  const auto source = PictureSource::of(jpeg);
  for (auto [width, height] : {std::pair{3, 2}, std::pair{720, 1280}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const auto file = dir / "kept.pixels";
    const Picture kept = patternPicture(width, height);
    ASSERT_TRUE(saveDecodedPicture(file, kept, source));
    EXPECT_EQ(std::filesystem::file_size(file), kDecodedPicturePixelsAt + kept.pixels.size());

    auto loaded = loadDecodedPicture(file, source, {width, height});
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->width, width);
    EXPECT_EQ(loaded->height, height);
    EXPECT_TRUE(loaded->pixels == kept.pixels);

    loaded->pixels.front() ^= 0xFF;
    loaded->pixels.back() ^= 0xFF;
    auto again = loadDecodedPicture(file, source, {width, height});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->pixels == kept.pixels);
    loaded = fail("released");
    EXPECT_TRUE(again->pixels == kept.pixels);
  }
}

// Anything but the very picture asked for is an error: other source bytes, another size, a file
// cut short or damaged, another format version, no file.
TEST(DecodedPictureFile, AnythingElseIsAnErrorNeverAPicture) {
  test::TempDir dir("decoded-picture");
  const std::vector<std::uint8_t> jpeg{1, 2, 3, 4, 5};
  const auto source = PictureSource::of(jpeg);
  const auto file = dir / "kept.pixels";
  ASSERT_TRUE(saveDecodedPicture(file, patternPicture(64, 32), source));
  const auto whole = readAll(file);

  std::vector<std::uint8_t> edited = jpeg;
  edited[2] ^= 1;
  std::vector<std::uint8_t> longer = jpeg;
  longer.push_back(0);
  EXPECT_FALSE(loadDecodedPicture(file, PictureSource::of(edited), {64, 32}));
  EXPECT_FALSE(loadDecodedPicture(file, PictureSource::of(longer), {64, 32}));
  EXPECT_FALSE(loadDecodedPicture(file, source, {32, 64}));
  EXPECT_FALSE(loadDecodedPicture(file, source, {64, 31}));
  EXPECT_FALSE(loadDecodedPicture(dir / "missing.pixels", source, {64, 32}));

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto bytes = whole;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<Case> cases{
      {"pixels cut short", {whole.begin(), whole.end() - 1}},
      {"header only", {whole.begin(), whole.begin() + kDecodedPicturePixelsAt}},
      {"header cut short", {whole.begin(), whole.begin() + 20}},
      {"empty", {}},
      {"another magic", with(0, 'X')},
      {"width changed", with(12, 32)},
      {"another version", with(8, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(file, c.bytes);
    auto loaded = loadDecodedPicture(file, source, {64, 32});
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find(file.string()), std::string::npos);
  }
}

TEST(DecodedPictureFile, RefusesAPictureWhoseBytesDoNotMatchItsSize) {
  test::TempDir dir("decoded-picture");
  Picture picture = patternPicture(8, 8);
  picture.pixels.pop_back();
  EXPECT_FALSE(saveDecodedPicture(dir / "kept.pixels", picture, {}));
  EXPECT_FALSE(std::filesystem::exists(dir / "kept.pixels"));
}

}  // namespace
}  // namespace ovrenta
