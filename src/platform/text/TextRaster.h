#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

// Sizes above this are drawn and measured at this size: a glyph bitmap grows with the square of
// the size, and no screen shows a bigger letter.
inline constexpr float kMaxTextPixelSize = 1024;
inline constexpr float kMaxLineSpacing = 100;

struct TextStyle {
  float pixelSize = 32;  // the font size in pixels (em); below 1 nothing is drawn
  Color color{0, 0, 0, 1};
  TextAnchor anchor = TextAnchor::MiddleCenter;
  bool wrap = true;          // break lines at spaces to fit the width; explicit '\n' always breaks
  float lineSpacing = 1.0f;  // times the font's own line height, taken between 0 and 100
};

// The size in pixels the text takes when laid out in a box `width` wide (for fitting): the widest
// line's advance and the lines' height from the first ascender to the last descender. A width
// <= 0 lays the text out without wrapping. Empty text has no lines.
struct TextExtent {
  int width = 0;
  int height = 0;
  int lines = 0;
};

// One font face loaded from a TTF/OTF file; glyph bitmaps cached per pixel size.
// The cache is not locked: use a face from one thread only (the render thread).
class FontFace {
 public:
  // A missing file, a file that is not a scalable font, or a damaged one gives an error naming
  // the file.
  static Result<std::shared_ptr<FontFace>> load(const std::filesystem::path& file);

  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::filesystem::path& file() const;
  // "DejaVu Sans", as the font names itself.
  std::string_view familyName() const;

  // FreeType's face and the glyph cache; only this folder's sources see inside.
  struct Impl;

 private:
  friend Result<Picture> rasterizeText(const FontFace&, std::string_view, int, int,
                                       const TextStyle&);
  friend TextExtent measureText(const FontFace&, std::string_view, int, const TextStyle&);

  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The UI font: the first *.ttf/*.otf in <assetsDir>/fonts by name, else the system's DejaVu Sans.
Result<std::filesystem::path> findUiFont(const std::filesystem::path& assetsDir);

// Draws UTF-8 text into a width x height box: RGBA with straight (not premultiplied) alpha, every
// pixel's colour = style.color, alpha = coverage * style.color.a; transparent elsewhere. Lines are
// laid out with the font's ascender/descender/line gap, kerning where the font has it, anchored in
// the box as `anchor` says; text that does not fit is clipped at the box (never an error).
// Invalid UTF-8 bytes are drawn as U+FFFD; a glyph the font lacks as its missing-glyph shape.
// width or height <= 0, or over kMaxPictureSide: an error.
Result<Picture> rasterizeText(const FontFace& font, std::string_view utf8, int width, int height,
                              const TextStyle& style);

// Lays the text out as rasterizeText would and reports its extent (see TextExtent).
TextExtent measureText(const FontFace& font, std::string_view utf8, int width,
                       const TextStyle& style);

}  // namespace ovrenta
