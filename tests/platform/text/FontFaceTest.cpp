/*
 * Checks the loading of font files, the choice of the font for the user interface, and drawing
 * with a loaded font. The damaged inputs are cut from or written over the bytes of the system's
 * DejaVu Sans, so that font must be installed. findUiFont only picks a path; FontFace::load then
 * reads the file, and the result goes to rasterizeText or measureText. Errors from load name the
 * file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/text/TextRaster.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

// Also the answer expected from findUiFont when the assets hold no font.
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<char> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file, so a short variant leaves no tail of a longer one, and closes it before
// the caller loads it.
void writeAll(const fs::path& file, const std::vector<char>& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Counts the pixels whose fourth byte is not zero, looking at bytes 3, 7, 11 and so on of the
// four-byte pixels.
int inkPixels(const Picture& picture) {
  int ink = 0;
  for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
    ink += picture.pixels[i] > 0 ? 1 : 0;
  }
  return ink;
}

TEST(FontFaceTest, LoadsTheSystemFont) {
  auto font = FontFace::load(kDejaVuSans);
  ASSERT_TRUE(font) << font.error().message;
  EXPECT_EQ((*font)->familyName(), "DejaVu Sans");
  EXPECT_EQ((*font)->file(), kDejaVuSans);
}

TEST(FontFaceTest, FilesThatAreNoFontGiveAnErrorNamingTheFile) {
  test::TempDir dir("text-font");
  const std::vector<char> dejaVu = readAll(kDejaVuSans);
  // readAll gives an empty vector for a missing file, and the slices below would then reach past
  // its end.
  ASSERT_GT(dejaVu.size(), 1000u);
  struct Case {
    const char* name;
    std::vector<char> bytes;  // empty with `folder`: the path is a folder
    bool folder;
    const char* reason;
  };
  const std::string text = "This is a readme, not a font.\n";
  // The content decides, not the extension: the PNG is named .otf and still refused. The last two
  // begin like a real font and fail later, so only a loose part of their message is compared.
  const Case cases[] = {
      {"missing.ttf", {}, false, "no such font file"},
      {"folder.ttf", {}, true, "is a folder"},
      {"empty.ttf", {}, false, "empty file"},
      {"readme.ttf", {text.begin(), text.end()}, false, "not a TrueType or OpenType font"},
      {"png.otf",
       {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n', 0, 0, 0, 13},
       false,
       "not a TrueType or OpenType font"},
      {"header-only.ttf", {dejaVu.begin(), dejaVu.begin() + 12}, false, "font file"},
      {"half.ttf",
       {dejaVu.begin(), dejaVu.begin() + static_cast<long>(dejaVu.size() / 2)},
       false,
       "font file"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    if (c.folder) {
      fs::create_directory(file);
    } else if (std::string(c.name) != "missing.ttf") {
      writeAll(file, c.bytes);
    }
    auto font = FontFace::load(file);
    ASSERT_FALSE(font) << c.name;
    EXPECT_NE(font.error().message.find(file.string() + ": "), std::string::npos)
        << c.name << ": " << font.error().message;
    EXPECT_NE(font.error().message.find(c.reason), std::string::npos)
        << c.name << ": " << font.error().message;
  }
}

// A cut or scribbled-over font either fails to load or draws what it still can; under the
// sanitizers this is where a reader past the end of the bytes would show.
TEST(FontFaceTest, DamagedFontsNeverCrash) {
  test::TempDir dir("text-damaged");
  const std::vector<char> dejaVu = readAll(kDejaVuSans);
  std::vector<std::vector<char>> variants;
  for (const double kept : {0.02, 0.2, 0.6, 0.8, 0.9, 0.97, 0.999}) {
    variants.emplace_back(dejaVu.begin(), dejaVu.begin() + static_cast<long>(dejaVu.size() * kept));
  }
  // Offset 12 is just behind the header of a TrueType file, so the first variant destroys the
  // table directory; the other two keep it and damage data further in.
  for (const std::size_t from : {std::size_t{12}, dejaVu.size() / 3, dejaVu.size() * 3 / 4}) {
    std::vector<char> scribbled = dejaVu;
    for (std::size_t i = from; i < std::min(scribbled.size(), from + 4096); ++i) {
      // The byte depends on the index alone, so each run writes the same damage and a failure can
      // be repeated.
      scribbled[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    variants.push_back(std::move(scribbled));
  }
  const fs::path file = dir / "damaged.ttf";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    writeAll(file, variants[i]);
    auto font = FontFace::load(file);
    // Both outcomes are accepted; a refusal only has to name the file.
    if (!font) {
      EXPECT_NE(font.error().message.find(file.string()), std::string::npos)
          << "variant " << i << ": " << font.error().message;
      continue;
    }
    for (const float size : {9.0f, 40.0f, 300.0f}) {
      TextStyle style;
      style.pixelSize = size;
      // The text mixes two-byte and three-byte UTF-8 characters with a lone FF byte, which is
      // never valid UTF-8. Even then drawing must succeed.
      auto picture = rasterizeText(**font, "Hello, AV W\xC3\xB6rld \xE2\x82\xAC \xE6\xBC\xA2 \xFF",
                                   400, 200, style);
      ASSERT_TRUE(picture) << "variant " << i << ": " << picture.error().message;
      // The measured size is not compared, as damaged metrics may give any number; the call only
      // has to return.
      measureText(**font, "Hello there, wrapped world", 60, style);
    }
  }
}

TEST(FontFaceTest, UiFontComesFromTheAssetsBeforeTheSystem) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under assets/fonts; a trailing '/' makes a folder
    std::string expected;            // under assets/fonts, or empty for the system font
  };
  // Folders do not count, nor does a file called just "ttf", which has no extension. The extension
  // matches in any letter case, and of several fonts the first by name wins, whatever order they
  // were written in.
  const Case cases[] = {
      {"no fonts folder", {}, ""},
      {"only other files", {"readme.txt", "logo.png", "ttf"}, ""},
      {"a folder named like a font", {"Brand.ttf/"}, ""},
      {"one font", {"Brand.otf"}, "Brand.otf"},
      {"first by name", {"Zeta.ttf", "Alpha.ttf", "Beta.otf"}, "Alpha.ttf"},
      {"upper-case extension", {"notes.txt", "TITLE.TTF"}, "TITLE.TTF"},
  };
  for (const Case& c : cases) {
    test::TempDir assets("text-assets");
    // Left out for the first case, so that the fonts folder itself is missing there.
    if (!c.files.empty()) {
      fs::create_directories(assets / "fonts");
    }
    for (const std::string& name : c.files) {
      if (name.ends_with('/')) {
        fs::create_directories(assets / "fonts" / name);
      } else {
        // One letter is no font, yet the file is expected to be found: the search goes by name and
        // does not check the content.
        std::ofstream(assets / "fonts" / name) << "x";
      }
    }
    auto found = findUiFont(assets.path());
    ASSERT_TRUE(found) << c.name << ": " << found.error().message;
    EXPECT_EQ(*found, c.expected.empty() ? kDejaVuSans : assets / "fonts" / c.expected) << c.name;
  }
}

TEST(FontFaceTest, TheFoundUiFontDraws) {
  auto file = findUiFont(fs::path(OVRENTA_SOURCE_DIR) / "assets");
  ASSERT_TRUE(file) << file.error().message;
  auto font = FontFace::load(*file);
  ASSERT_TRUE(font) << font.error().message;
  auto picture = rasterizeText(**font, "Hola", 120, 50, {});
  ASSERT_TRUE(picture) << picture.error().message;
  // A blank picture would also count as a successful result, so the test asks for at least one
  // drawn pixel.
  EXPECT_GT(inkPixels(*picture), 0);
}

}  // namespace
}  // namespace ovrenta
