/*
 * Turns PNG bytes held in memory into RGBA pictures, reads their size without decoding the pixels,
 * and encodes pictures back to PNG bytes, using libspng. Both reading paths start in openPng,
 * which sets limits, parses the header and checks it, so a pixel buffer is sized only from an
 * accepted header. The decoder then goes on with the same context, while encoding checks its
 * picture first and makes a context of its own. Failures come back as error results, with
 * libspng's text where it gives a code.
 */
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "platform/media/PictureCodecs.h"

namespace ovrenta::media_detail {

namespace {

struct SpngCloser {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngCloser>;

// libspng's default allocator is malloc, so the encoded buffer it hands over must go back through
// free, not delete.
struct MallocFree {
  void operator()(void* buffer) const { std::free(buffer); }
};

// Text chunks and other ancillary data are not needed; keep what a hostile
// file can make us hold small.
constexpr std::size_t kMaxChunkBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxChunkCacheBytes = 64 * 1024 * 1024;

}  // namespace

namespace {

// A PNG read up to its header, the header checked against the caps and `maxPixels`.
struct OpenedPng {
  SpngContext context;
  spng_ihdr header{};
};

Result<OpenedPng> openPng(std::span<const std::uint8_t> bytes, std::int64_t maxPixels) {
  OpenedPng png{SpngContext(spng_ctx_new(0))};
  if (!png.context) {
    return fail("PNG decoder unavailable");
  }
  spng_ctx* context = png.context.get();
  // Set before the header is read, because libspng tests the sides against these limits while
  // parsing it; an oversized side then ends in one of the SPNG_EUSER_ errors below.
  spng_set_image_limits(context, kMaxPictureSide, kMaxPictureSide);
  spng_set_chunk_limits(context, kMaxChunkBytes, kMaxChunkCacheBytes);
  // The context keeps a pointer to the bytes, not a copy, so they must outlive the returned
  // OpenedPng.
  if (int error = spng_set_png_buffer(context, bytes.data(), bytes.size()); error != 0) {
    return fail(std::string("corrupt PNG: ") + spng_strerror(error));
  }
  if (int error = spng_get_ihdr(context, &png.header); error != 0) {
    if (error == SPNG_EWIDTH || error == SPNG_EHEIGHT || error == SPNG_EUSER_WIDTH ||
        error == SPNG_EUSER_HEIGHT) {
      return fail("PNG picture is too large or has no pixels");
    }
    return fail(std::string("corrupt PNG: ") + spng_strerror(error));
  }
  // Two sides that each pass the side limit can still multiply to more than `maxPixels`.
  if (auto size = checkPictureSize(png.header.width, png.header.height, maxPixels); !size) {
    return fail("PNG " + size.error().message);
  }
  return png;
}

}  // namespace

Result<FitBox> decodedPngSize(std::span<const std::uint8_t> bytes) {
  auto png = openPng(bytes, kMaxPicturePixels);
  OVRENTA_TRY(png);
  return FitBox{static_cast<int>(png->header.width), static_cast<int>(png->header.height)};
}

Result<Picture> decodePng(std::span<const std::uint8_t> bytes, std::int64_t maxPixels) {
  auto png = openPng(bytes, maxPixels);
  OVRENTA_TRY(png);
  spng_ctx* context = png->context.get();
  const spng_ihdr& header = png->header;
  std::size_t size = 0;
  // Four bytes a pixel whatever the file's own format: 100 x 50 gives 20,000.
  if (int error = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size); error != 0) {
    return fail(std::string("corrupt PNG: ") + spng_strerror(error));
  }
  Picture picture{static_cast<int>(header.width), static_cast<int>(header.height), {}};
  picture.pixels.resize(size);
  // SPNG_DECODE_TRNS applies the tRNS chunk; without it, pictures that keep their transparency
  // there would come out opaque.
  if (int error =
          spng_decode_image(context, picture.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      error != 0) {
    return fail(std::string("corrupt PNG: ") + spng_strerror(error));
  }
  return picture;
}

}  // namespace ovrenta::media_detail

namespace ovrenta {

Result<std::vector<std::uint8_t>> encodePng(const Picture& picture) {
  if (auto valid = media_detail::checkPictureToEncode(picture); !valid) {
    return fail("cannot encode PNG: " + valid.error().message);
  }
  media_detail::SpngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) {
    return fail("PNG encoder unavailable");
  }
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Screens are what we encode: with zlib's level 2 and every row filtered against the row
  // above, a 1080 x 1920 camera view takes a sixth of the time of the defaults (level 6 with a
  // filter chosen per row) for a file about a third larger.
  spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 2);
  spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  // Must match the layout of the picture's pixels, since SPNG_FMT_PNG below takes them in the
  // header's format without converting.
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int error = spng_set_ihdr(context.get(), &header); error != 0) {
    return fail(std::string("cannot encode PNG: ") + spng_strerror(error));
  }
  // Finalizing writes the closing chunk, which the buffer needs before it can be fetched.
  if (int error = spng_encode_image(context.get(), picture.pixels.data(), picture.pixels.size(),
                                    SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
      error != 0) {
    return fail(std::string("cannot encode PNG: ") + spng_strerror(error));
  }
  std::size_t length = 0;
  int error = 0;
  // Ownership passes to us here, so the context no longer frees the buffer.
  std::unique_ptr<void, media_detail::MallocFree> buffer(
      spng_get_png_buffer(context.get(), &length, &error));
  if (!buffer || error != 0) {
    return fail(std::string("cannot encode PNG: ") + spng_strerror(error));
  }
  const auto* data = static_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(data, data + length);
}

}  // namespace ovrenta
