/*
 * Turns a piece of UI text into a picture through a closure that loads its font on the first call
 * and keeps either the face or the error for later ones. Wrapped text may first be shrunk towards
 * a minimum size; one-line text is instead measured unwrapped, so that overflow can be anchored
 * right and a caret placed beside it. The caret is painted last, straight into the finished
 * pixels.
 */
#include "platform/render/UiText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/text/TextRaster.h"

namespace ovrenta {

namespace {

// A bar `thickness` wide and `tall` high, centred on the box's middle line, from column `x`.
void drawCaret(Picture& picture, int x, int thickness, float tall, Color color) {
  const int half = static_cast<int>(std::lround(tall / 2));
  // Only the rows and the right edge are clipped here, so the caller must pass an `x` of at least
  // 0.
  const int top = std::max(0, picture.height / 2 - half);
  const int bottom = std::min(picture.height, picture.height / 2 + half);
  const std::array<std::uint8_t, 4> rgba{channelByte(color.r), channelByte(color.g),
                                         channelByte(color.b), channelByte(color.a)};
  for (int y = top; y < bottom; ++y)
    for (int c = x; c < std::min(picture.width, x + thickness); ++c)
      std::copy(rgba.begin(), rgba.end(),
                picture.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * picture.width + c) * 4);
}

}  // namespace

TextRasterizer uiTextRasterizer(std::filesystem::path assetsDir) {
  struct Font {
    std::filesystem::path assets;
    std::shared_ptr<FontFace> face;
    std::optional<Error> failed;
  };
  // Copies of the returned function share this state, so the font is looked up once between them.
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
    if (!draw.oneLineShowingEnd && draw.minPixelSize > 0) {
      // A tenth smaller at a time, as large as the wrapped lines fit the box.
      const auto fits = [&] {
        const TextExtent e = measureText(*font->face, draw.text, draw.width, style);
        return e.width <= draw.width && e.height <= draw.height;
      };
      // From 20 with a minimum of 15 the sizes tried are 20, 18 and 16.2, then 15, which is used
      // even if the text still overflows. The positive minimum guarantees the loop ends.
      while (style.pixelSize > draw.minPixelSize && !fits())
        style.pixelSize = std::max(draw.minPixelSize, style.pixelSize * 0.9f);
    }
    int textWidth = 0;
    if (draw.oneLineShowingEnd) {
      style.wrap = false;
      textWidth = draw.text.empty() ? 0 : measureText(*font->face, draw.text, 0, style).width;
      if (textWidth > draw.width) style.anchor = TextAnchor::MiddleRight;
    }
    auto picture = rasterizeText(*font->face, draw.text, draw.width, draw.height, style);
    if (picture && draw.oneLineShowingEnd && draw.caret != TextCaret::None) {
      // Centred text spans the middle of the box; text shown to its end ends at the right edge.
      const int shown = std::min(textWidth, draw.width);
      const int start =
          style.anchor == TextAnchor::MiddleRight ? draw.width - shown : (draw.width - shown) / 2;
      const int gap = std::max(1, static_cast<int>(std::lround(draw.pixelSize / 16)));
      const int thickness = std::max(1, static_cast<int>(std::lround(draw.pixelSize / 14)));
      // With a width of 200, text 100 wide and size 32, start is 50 and gap and thickness are 2,
      // giving x = 152 after the text or 46 before it.
      int x = draw.caret == TextCaret::AfterText ? start + shown + gap : start - gap - thickness;
      // Text filling the box would put the bar past the right edge; the clamp lays it over the
      // last columns instead.
      drawCaret(*picture, std::clamp(x, 0, std::max(0, draw.width - thickness)), thickness,
                draw.pixelSize * 1.2f, draw.caretColor);
    }
    return picture;
  };
}

}  // namespace ovrenta
