#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "platform/media/PictureCodecs.h"

namespace ovrenta::media_detail {

namespace {

struct TurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegCloser>;

struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

std::string turboJpegError(tjhandle handle) {
  return tjGetErrorStr2(handle);
}

// The smallest of the decoder's cheap reductions (an eighth, a quarter, a half of each side)
// that still covers the picture's place in `box`; whole when there is no box or the box is as
// large as the picture.
tjscalingfactor reductionFor(int width, int height, FitBox box) {
  const tjscalingfactor whole{1, 1};
  if (box.width <= 0 || box.height <= 0) return whole;
  const double shown =
      std::min(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
  for (int denominator : {8, 4, 2}) {
    if (1.0 / denominator >= shown) return {1, denominator};
  }
  return whole;
}

// The size `bytes` decode to for `box`, from their header, checked against the caps.
Result<FitBox> headerSize(tjhandle handle, std::span<const std::uint8_t> bytes, FitBox box,
                          std::int64_t maxPixels) {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                          &height, &subsampling, &colorspace) != 0) {
    return fail("corrupt JPEG: " + turboJpegError(handle));
  }
  if (width <= 0 || height <= 0) {
    return fail("corrupt JPEG: no frame header");
  }
  if (auto size = checkPictureSize(width, height, maxPixels); !size) {
    return fail("JPEG " + size.error().message);
  }
  const tjscalingfactor reduction = reductionFor(width, height, box);
  return FitBox{TJSCALED(width, reduction), TJSCALED(height, reduction)};
}

Result<TurboJpegHandle> decompressor() {
  TurboJpegHandle handle(tjInitDecompress());
  if (!handle) {
    return fail(std::string("JPEG decoder unavailable: ") + tjGetErrorStr2(nullptr));
  }
  return handle;
}

}  // namespace

Result<FitBox> decodedJpegSize(std::span<const std::uint8_t> bytes, FitBox box) {
  auto handle = decompressor();
  OVRENTA_TRY(handle);
  return headerSize(handle->get(), bytes, box, kMaxPicturePixels);
}

Result<Picture> decodeJpeg(std::span<const std::uint8_t> bytes, FitBox box,
                           std::int64_t maxPixels) {
  auto handle = decompressor();
  OVRENTA_TRY(handle);
  auto size = headerSize(handle->get(), bytes, box, maxPixels);
  OVRENTA_TRY(size);
  const int width = size->width;
  const int height = size->height;
  Picture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // A warning means missing or damaged data (a truncated download shows as
  // grey rows); we would rather show no picture than a broken one. The scan
  // limit keeps a hostile progressive JPEG from costing minutes.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT;
  if (tjDecompress2(handle->get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                    picture.pixels.data(), width, 0, height, TJPF_RGBA, flags) != 0) {
    return fail("corrupt JPEG: " + turboJpegError(handle->get()));
  }
  return picture;
}

}  // namespace ovrenta::media_detail

namespace ovrenta {

Result<std::vector<std::uint8_t>> encodeJpeg(const Picture& picture, int quality) {
  if (auto valid = media_detail::checkPictureToEncode(picture); !valid) {
    return fail("cannot encode JPEG: " + valid.error().message);
  }
  if (quality < 1 || quality > 100) {
    return fail("cannot encode JPEG: quality " + std::to_string(quality) + " is not in 1..100");
  }
  media_detail::TurboJpegHandle handle(tjInitCompress());
  if (!handle) {
    return fail(std::string("JPEG encoder unavailable: ") + tjGetErrorStr2(nullptr));
  }
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const int status =
      tjCompress2(handle.get(), picture.pixels.data(), picture.width, 0, picture.height, TJPF_RGBA,
                  &raw, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, media_detail::TurboJpegFree> buffer(raw);
  if (status != 0) {
    return fail("cannot encode JPEG: " + media_detail::turboJpegError(handle.get()));
  }
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

}  // namespace ovrenta
