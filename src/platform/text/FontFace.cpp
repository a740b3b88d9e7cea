#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text/FontFaceImpl.h"

namespace ovrenta {

namespace {

// Bigger files are not fonts a UI would ship; reading them whole would only waste memory.
constexpr std::uintmax_t kMaxFontFileBytes = std::uintmax_t{64} * 1024 * 1024;
// A page of text uses a handful of sizes; fitting tries a few more. Past this many the cache
// starts over rather than keep every size ever asked for.
constexpr std::size_t kCachedSizes = 8;

// FreeType's own words for its errors; the library is built without FT_Error_String's table.
std::string describe(FT_Error error) {
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  char code[32];
  std::snprintf(code, sizeof code, "FreeType error 0x%02X", static_cast<unsigned>(error));
  return code;
}

Result<std::vector<FT_Byte>> readFontFile(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) {
    return fail(name + ": no such font file");
  }
  if (std::filesystem::is_directory(status)) {
    return fail(name + ": is a folder, not a font file");
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error) {
    return fail(name + ": cannot read the font file: " + error.message());
  }
  if (size == 0) {
    return fail(name + ": empty file, not a font");
  }
  if (size > kMaxFontFileBytes) {
    return fail(name + ": " + std::to_string(size) + " bytes is too large for a font file");
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<FT_Byte> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return fail(name + ": cannot read the font file");
  }
  return bytes;
}

}  // namespace

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

const std::filesystem::path& FontFace::file() const {
  return impl_->file;
}
std::string_view FontFace::familyName() const {
  return impl_->familyName;
}

Result<std::shared_ptr<FontFace>> FontFace::load(const std::filesystem::path& file) {
  const std::string name = file.string();
  auto bytes = readFontFile(file);
  OVRENTA_TRY(bytes);
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  impl->bytes = std::move(*bytes);

  FT_Library library = nullptr;
  if (FT_Error error = FT_Init_FreeType(&library); error != 0) {
    return fail(name + ": cannot start FreeType: " + describe(error));
  }
  impl->library.reset(library);

  FT_Face face = nullptr;
  if (FT_Error error = FT_New_Memory_Face(library, impl->bytes.data(),
                                          static_cast<FT_Long>(impl->bytes.size()), 0, &face);
      error != 0) {
    // FreeType tries every format it knows; what the last one says is rarely the point.
    return fail(name + ": not a TrueType or OpenType font file, or a damaged one (" +
                describe(error) + ")");
  }
  impl->face.reset(face);

  if (!FT_IS_SCALABLE(face)) {
    return fail(name +
                ": holds only bitmap glyphs; a scalable TrueType or OpenType font is needed");
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    return fail(name + ": the font has no Unicode character map");
  }
  impl->familyName = face->family_name != nullptr ? face->family_name : "";

  // A truncated file often opens, its tables only failing once a glyph is asked for: try one
  // size and the missing-glyph shape, which every font has, so the damage shows here and not as
  // blank text later.
  if (FT_Error error = FT_Set_Char_Size(face, 0, 32 * 64, 72, 72); error != 0) {
    return fail(name + ": damaged font file: cannot set a size: " + describe(error));
  }
  if (FT_Error error = FT_Load_Glyph(face, 0, FT_LOAD_NO_BITMAP | FT_LOAD_RENDER); error != 0) {
    return fail(name + ": damaged font file: cannot draw a glyph: " + describe(error));
  }
  return std::shared_ptr<FontFace>(new FontFace(std::move(impl)));
}

bool FontFace::Impl::useSize(long size26) {
  if (current_ != nullptr && size26 == currentSize26_) {
    return true;
  }
  current_ = nullptr;
  if (FT_Set_Char_Size(face.get(), 0, size26, 72, 72) != 0) {
    return false;
  }
  auto found = sizes_.find(size26);
  if (found == sizes_.end()) {
    if (sizes_.size() >= kCachedSizes) {
      sizes_.clear();
    }
    found = sizes_.try_emplace(size26).first;
    const FT_Size_Metrics& size = face->size->metrics;
    found->second.metrics = {size.ascender, size.descender, size.height};
  }
  current_ = &found->second;
  currentSize26_ = size26;
  return true;
}

unsigned FontFace::Impl::glyphIndex(char32_t character) const {
  return FT_Get_Char_Index(face.get(), character);
}

const GlyphImage& FontFace::Impl::glyph(unsigned index, bool withBitmap) {
  auto [entry, added] = current_->glyphs.try_emplace(index);
  GlyphImage& glyph = entry->second;
  if (!added && (glyph.drawn || !withBitmap)) {
    return glyph;
  }
  FT_Face ft = face.get();
  if (FT_Load_Glyph(ft, index, FT_LOAD_NO_BITMAP) != 0) {
    glyph.drawn = true;  // nothing to draw, and no use trying again
    return glyph;
  }
  FT_GlyphSlot slot = ft->glyph;
  glyph.advance26 = slot->advance.x;
  if (!withBitmap) {
    return glyph;
  }
  glyph.drawn = true;
  const long limit26 = kMaxGlyphEms * currentSize26_;
  const FT_Glyph_Metrics& box = slot->metrics;
  if (std::labs(box.horiBearingX) > limit26 || std::labs(box.horiBearingY) > limit26 ||
      box.width > limit26 || box.height > limit26 ||
      FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
    return glyph;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) {
    return glyph;
  }
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
  // A negative pitch stores the bottom row first.
  const int stride = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (int row = 0; row < glyph.rows; ++row) {
    const int stored = bitmap.pitch < 0 ? glyph.rows - 1 - row : row;
    const FT_Byte* source = bitmap.buffer + static_cast<std::ptrdiff_t>(stored) * stride;
    std::copy(source, source + glyph.width,
              glyph.coverage.begin() + static_cast<std::ptrdiff_t>(row) * glyph.width);
  }
  return glyph;
}

long FontFace::Impl::kerning26(unsigned left, unsigned right) const {
  if (!FT_HAS_KERNING(face.get()) || left == 0 || right == 0) {
    return 0;
  }
  FT_Vector delta{};
  if (FT_Get_Kerning(face.get(), left, right, FT_KERNING_DEFAULT, &delta) != 0) {
    return 0;
  }
  return delta.x;
}

}  // namespace ovrenta
