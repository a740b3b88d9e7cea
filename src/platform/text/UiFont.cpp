/*
 * Picks the font file for the UI: a pass over the "fonts" folder gathers files by extension, the
 * lowest file name wins, and a fixed system path is tried when there are none. No font is opened
 * here, so a damaged one is still returned.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text/TextRaster.h"

namespace ovrenta {

namespace {

const std::filesystem::path kSystemUiFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool isFontFileName(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".ttf" || extension == ".otf";
}

}  // namespace

Result<std::filesystem::path> findUiFont(const std::filesystem::path& assetsDir) {
  const std::filesystem::path folder = assetsDir / "fonts";
  std::vector<std::filesystem::path> fonts;
  std::error_code error;
  // A missing or unreadable folder is no error: the app then draws with the system font.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    // The entry has its own error code, so one that can't be examined is skipped without ending
    // the loop.
    std::error_code typeError;
    if (entry->is_regular_file(typeError) && isFontFileName(entry->path())) {
      fonts.push_back(entry->path());
    }
  }
  if (!fonts.empty()) {
    // Directory order is unspecified; taking the minimum makes the choice repeatable.
    return *std::ranges::min_element(fonts, {}, [](const auto& file) { return file.filename(); });
  }
  if (std::filesystem::is_regular_file(kSystemUiFont, error)) {
    return kSystemUiFont;
  }
  return fail("no UI font: " + folder.string() + " holds no .ttf or .otf file and " +
              kSystemUiFont.string() + " is missing (Debian package fonts-dejavu-core)");
}

}  // namespace ovrenta
