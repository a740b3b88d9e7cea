#include "platform/text/TextRaster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "platform/text/FontFaceImpl.h"
#include "platform/text/Utf8.h"

namespace ovrenta {

namespace {

// Pen positions and lengths in 26.6 fixed point, as FreeType gives them.
struct PlacedGlyph {
  unsigned index = 0;
  long x26 = 0;  // from the line's start
};

struct Line {
  std::vector<PlacedGlyph> glyphs;
  long width26 = 0;  // to the end of the last glyph that is not a space
};

struct Layout {
  std::vector<Line> lines;
  FontMetrics metrics;
  long lineAdvance26 = 0;

  long height26() const {
    if (lines.empty()) {
      return 0;
    }
    return metrics.ascender26 - metrics.descender26 +
           static_cast<long>(lines.size() - 1) * lineAdvance26;
  }
  long width26() const {
    long widest = 0;
    for (const Line& line : lines) {
      widest = std::max(widest, line.width26);
    }
    return widest;
  }
};

// Megabytes of text on one line are measured, not drawn; the extent must still be a number.
int toInt(long value) {
  return static_cast<int>(std::min<long>(value, INT_MAX));
}

long roundToPixel(long value26) {
  return (value26 + 32) >> 6;
}
long ceilToPixel(long value26) {
  return (value26 + 63) >> 6;
}

// The em in 26.6 pixels; 0 when nothing should be drawn.
long emSize26(float pixelSize) {
  if (!(pixelSize >= 1)) {  // NaN too
    return 0;
  }
  return std::lround(std::min(pixelSize, kMaxTextPixelSize) * 64);
}

bool isSpace(char32_t character) {
  return character == U' ' || character == U'\t';
}

// Characters that move nothing and draw nothing; a layout file's stray '\r' must not show as a box.
bool isControl(char32_t character) {
  return (character < 0x20 && character != U'\t') || character == 0x7F ||
         (character >= 0x80 && character < 0xA0);
}

// Builds one line glyph by glyph, kerning each against the one before.
class LineBuilder {
 public:
  explicit LineBuilder(FontFace::Impl& font) : font_(font) {}

  struct Mark {
    std::size_t glyphs;
    long pen26;
    long width26;
    unsigned previous;
    bool hasWord;
  };
  Mark mark() const { return {line_.glyphs.size(), pen26_, line_.width26, previous_, hasWord_}; }
  void rewind(const Mark& mark) {
    line_.glyphs.resize(mark.glyphs);
    pen26_ = mark.pen26;
    line_.width26 = mark.width26;
    previous_ = mark.previous;
    hasWord_ = mark.hasWord;
  }

  void add(char32_t character) {
    const unsigned index = font_.glyphIndex(character);
    // A space takes the spot of a tab: the UI has no tab stops.
    const unsigned drawn = character == U'\t' ? font_.glyphIndex(U' ') : index;
    pen26_ += font_.kerning26(previous_, drawn);
    line_.glyphs.push_back({drawn, pen26_});
    pen26_ += font_.glyph(drawn, false).advance26;
    previous_ = drawn;
    if (!isSpace(character)) {
      line_.width26 = pen26_;
      hasWord_ = true;
    }
  }

  bool hasWord() const { return hasWord_; }
  long width26() const { return line_.width26; }

  Line take() {
    Line done = std::move(line_);
    line_ = {};
    pen26_ = 0;
    previous_ = 0;
    hasWord_ = false;
    return done;
  }

 private:
  FontFace::Impl& font_;
  Line line_;
  long pen26_ = 0;
  unsigned previous_ = 0;
  bool hasWord_ = false;
};

// `maxWidth26` <= 0 breaks only at '\n'. The font must be at its size already.
std::vector<Line> breakLines(FontFace::Impl& font, std::u32string_view text, long maxWidth26) {
  std::vector<Line> lines;
  if (text.empty()) {
    return lines;
  }
  LineBuilder builder(font);
  std::size_t at = 0;
  while (true) {
    if (at == text.size() || text[at] == U'\n') {
      lines.push_back(builder.take());
      if (at == text.size()) {
        return lines;
      }
      ++at;
      continue;
    }
    if (isControl(text[at])) {
      ++at;
      continue;
    }
    if (isSpace(text[at])) {
      builder.add(text[at++]);
      continue;
    }
    // A word: everything up to the next space or line break. It goes on this line if it fits or
    // if the line has no word yet (a word wider than the box is clipped, not split); otherwise it
    // starts the next line, and the spaces before it stay behind, unseen, on this one.
    std::size_t end = at;
    while (end < text.size() && text[end] != U'\n' && !isSpace(text[end])) {
      ++end;
    }
    const auto before = builder.mark();
    for (std::size_t i = at; i < end; ++i) {
      if (!isControl(text[i])) {
        builder.add(text[i]);
      }
    }
    if (maxWidth26 > 0 && before.hasWord && builder.width26() > maxWidth26) {
      builder.rewind(before);
      lines.push_back(builder.take());
      for (std::size_t i = at; i < end; ++i) {
        if (!isControl(text[i])) {
          builder.add(text[i]);
        }
      }
    }
    at = end;
  }
}

// Empty when the size is one FreeType cannot use, or the text has nothing to lay out.
Layout layOut(FontFace::Impl& font, std::string_view utf8, int width, const TextStyle& style) {
  Layout layout;
  const long size26 = emSize26(style.pixelSize);
  if (size26 == 0 || !font.useSize(size26)) {
    return layout;
  }
  layout.metrics = font.metrics();
  const float spacing = std::isfinite(style.lineSpacing)
                            ? std::clamp(style.lineSpacing, 0.0f, kMaxLineSpacing)
                            : 1.0f;
  layout.lineAdvance26 = std::lround(static_cast<double>(layout.metrics.lineHeight26) * spacing);
  const long maxWidth26 = style.wrap && width > 0 ? static_cast<long>(width) * 64 : 0;
  layout.lines = breakLines(font, decodeUtf8(utf8), maxWidth26);
  return layout;
}

enum class Align { Start, Center, End };

Align horizontalAlign(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::UpperLeft:
    case TextAnchor::MiddleLeft:
    case TextAnchor::LowerLeft:
      return Align::Start;
    case TextAnchor::UpperCenter:
    case TextAnchor::MiddleCenter:
    case TextAnchor::LowerCenter:
      return Align::Center;
    case TextAnchor::UpperRight:
    case TextAnchor::MiddleRight:
    case TextAnchor::LowerRight:
      return Align::End;
  }
  return Align::Center;
}

Align verticalAlign(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::UpperLeft:
    case TextAnchor::UpperCenter:
    case TextAnchor::UpperRight:
      return Align::Start;
    case TextAnchor::MiddleLeft:
    case TextAnchor::MiddleCenter:
    case TextAnchor::MiddleRight:
      return Align::Center;
    case TextAnchor::LowerLeft:
    case TextAnchor::LowerCenter:
    case TextAnchor::LowerRight:
      return Align::End;
  }
  return Align::Center;
}

// Where a span of `content26` starts in a box of `box26`; negative when it overflows the start.
long alignedStart26(Align align, long box26, long content26) {
  switch (align) {
    case Align::Start:
      return 0;
    case Align::Center:
      return (box26 - content26) >> 1;  // floor, overflow included
    case Align::End:
      return box26 - content26;
  }
  return 0;
}

// Adds a glyph's coverage to the box's, clipped at the box. Where glyphs overlap the coverage
// adds up as two layers of ink would, never past full.
void stamp(std::vector<std::uint8_t>& coverage, int boxWidth, int boxHeight,
           const GlyphImage& glyph, long left, long top) {
  const long firstRow = std::max(0L, -top);
  const long lastRow = std::min<long>(glyph.rows, boxHeight - top);
  const long firstColumn = std::max(0L, -left);
  const long lastColumn = std::min<long>(glyph.width, boxWidth - left);
  if (firstRow >= lastRow || firstColumn >= lastColumn) {
    return;
  }
  for (long row = firstRow; row < lastRow; ++row) {
    const std::uint8_t* source =
        &glyph.coverage[static_cast<std::size_t>(row * glyph.width + firstColumn)];
    std::uint8_t* target =
        &coverage[static_cast<std::size_t>((top + row) * boxWidth + left + firstColumn)];
    for (long column = 0; column < lastColumn - firstColumn; ++column) {
      const unsigned ink = source[column];
      const unsigned under = target[column];
      target[column] = static_cast<std::uint8_t>(under + ink - (under * ink + 127) / 255);
    }
  }
}

}  // namespace

Result<Picture> rasterizeText(const FontFace& font, std::string_view utf8, int width, int height,
                              const TextStyle& style) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    return fail("text box of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels: each side must be 1 to " + std::to_string(kMaxPictureSide));
  }
  FontFace::Impl& face = *font.impl_;
  const Layout layout = layOut(face, utf8, width, style);

  const auto boxPixels = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> coverage(boxPixels, 0);
  const long box26Width = static_cast<long>(width) * 64;
  const long top26 = alignedStart26(verticalAlign(style.anchor), static_cast<long>(height) * 64,
                                    layout.height26());
  const Align across = horizontalAlign(style.anchor);
  const long reach = 2 * kMaxGlyphEms * ceilToPixel(emSize26(style.pixelSize)) + 1;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const Line& line = layout.lines[i];
    const long baseline = roundToPixel(top26 + layout.metrics.ascender26 +
                                       static_cast<long>(i) * layout.lineAdvance26);
    // Lines and glyphs whose pen is further than any glyph reaches from the box are skipped:
    // a page of text clipped to a line loads only that line's bitmaps.
    if (baseline - reach > height || baseline + reach < 0) {
      continue;
    }
    const long start26 = alignedStart26(across, box26Width, line.width26);
    for (const PlacedGlyph& placed : line.glyphs) {
      const long pen = roundToPixel(start26 + placed.x26);
      if (pen - reach > width || pen + reach < 0) {
        continue;
      }
      const GlyphImage& glyph = face.glyph(placed.index, true);
      if (glyph.coverage.empty()) {
        continue;
      }
      stamp(coverage, width, height, glyph, pen + glyph.left, baseline - glyph.top);
    }
  }

  Picture picture{width, height, {}};
  picture.pixels.resize(boxPixels * 4);
  const std::uint8_t red = channelByte(style.color.r);
  const std::uint8_t green = channelByte(style.color.g);
  const std::uint8_t blue = channelByte(style.color.b);
  const unsigned alpha = channelByte(style.color.a);
  for (std::size_t i = 0; i < boxPixels; ++i) {
    std::uint8_t* pixel = &picture.pixels[i * 4];
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
    pixel[3] = static_cast<std::uint8_t>((coverage[i] * alpha + 127) / 255);
  }
  return picture;
}

TextExtent measureText(const FontFace& font, std::string_view utf8, int width,
                       const TextStyle& style) {
  const Layout layout = layOut(*font.impl_, utf8, width, style);
  return {toInt(ceilToPixel(layout.width26())), toInt(ceilToPixel(layout.height26())),
          toInt(static_cast<long>(layout.lines.size()))};
}

}  // namespace ovrenta
