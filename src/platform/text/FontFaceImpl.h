#pragma once

// FreeType behind FontFace, for this folder's sources only.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/TextRaster.h"

namespace ovrenta {

// A glyph larger than this many ems, or whose corner is further than that from its pen, is damage,
// not design: drawing it could ask for a bitmap of gigabytes. It is not drawn, so no drawn glyph
// reaches further than twice this from its pen.
inline constexpr long kMaxGlyphEms = 8;

// A glyph as FreeType hinted it at one size. Lengths in 26.6 fixed point are named so; the rest
// are whole pixels.
struct GlyphImage {
  long advance26 = 0;
  bool drawn = false;  // the bitmap below is filled in the first time a glyph is drawn
  int left = 0;        // from the pen to the bitmap's first column
  int top = 0;         // from the baseline up to the bitmap's first row
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // rows top first, 0..255
};

// At the current size, in 26.6 pixels. The descender is negative (below the baseline); the line
// height is ascender - descender + the font's line gap.
struct FontMetrics {
  long ascender26 = 0;
  long descender26 = 0;
  long lineHeight26 = 0;
};

struct FreeTypeLibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct FontFace::Impl {
  std::filesystem::path file;
  std::string familyName;
  // FreeType reads the face out of these bytes for as long as the face lives.
  std::vector<FT_Byte> bytes;
  std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryDeleter> library;
  std::unique_ptr<FT_FaceRec_, FreeTypeFaceDeleter> face;  // after library: destroyed first

  // Makes `size26` (the em in 26.6 pixels) the size the calls below work at; false when FreeType
  // refuses it, and then nothing should be drawn.
  bool useSize(long size26);
  const FontMetrics& metrics() const { return current_->metrics; }
  // 0, the missing-glyph shape, when the font lacks the character.
  unsigned glyphIndex(char32_t character) const;
  // Loaded once per size; a glyph FreeType cannot load has no advance and no ink. The reference
  // stays valid until the size changes.
  const GlyphImage& glyph(unsigned index, bool withBitmap);
  // The pen adjustment between two glyphs, in 26.6 pixels; 0 when the font has no kerning.
  long kerning26(unsigned left, unsigned right) const;

 private:
  struct SizeCache {
    FontMetrics metrics;
    std::unordered_map<unsigned, GlyphImage> glyphs;
  };
  std::map<long, SizeCache> sizes_;
  SizeCache* current_ = nullptr;
  long currentSize26_ = 0;
};

}  // namespace ovrenta
