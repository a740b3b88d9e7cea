/*
 * Builds the function that turns a TextDraw into a picture. The font is looked up and loaded on
 * the first call; the face or the error is then kept for later calls.
 */
#include "platform/render/UiText.h"

#include <memory>
#include <optional>

#include "platform/text/TextRaster.h"

namespace ovrenta {

TextRasterizer uiTextRasterizer(std::filesystem::path assetsDir) {
  struct Font {
    std::filesystem::path assets;
    std::shared_ptr<FontFace> face;
    std::optional<Error> failed;
  };
  // Shared, because std::function may be copied: the copies use one font and one load attempt.
  auto font = std::make_shared<Font>(Font{std::move(assetsDir), nullptr, std::nullopt});
  return [font](const TextDraw& draw) -> Result<Picture> {
    if (!font->face && !font->failed) {
      auto file = findUiFont(font->assets);
      auto loaded = file ? FontFace::load(*file) : std::unexpected(file.error());
      if (loaded)
        font->face = std::move(*loaded);
      else
        font->failed = loaded.error();
    }
    if (font->failed) return std::unexpected(*font->failed);
    TextStyle style;
    style.pixelSize = draw.pixelSize;
    style.color = draw.color;
    if (draw.oneLineShowingEnd) {
      style.wrap = false;
      // Text 120 pixels wide in a 100 pixel box is anchored right, leaving its start outside.
      if (measureText(*font->face, draw.text, 0, style).width > draw.width)
        style.anchor = TextAnchor::MiddleRight;
    }
    return rasterizeText(*font->face, draw.text, draw.width, draw.height, style);
  };
}

}  // namespace ovrenta
