#pragma once

// Internal to the media library: the backends behind decodePicture and the
// checks they share.

#include <cstdint>
#include <span>
#include <string>

#include "platform/media/Picture.h"

namespace ovrenta::media_detail {

Result<Picture> decodeJpeg(std::span<const std::uint8_t> bytes, FitBox box, std::int64_t maxPixels);
Result<Picture> decodePng(std::span<const std::uint8_t> bytes, std::int64_t maxPixels);
Result<FitBox> decodedJpegSize(std::span<const std::uint8_t> bytes, FitBox box);
Result<FitBox> decodedPngSize(std::span<const std::uint8_t> bytes);

// Whether width × height is a picture we accept (within `maxPixels` as well
// as the caps); the error says why not.
Result<void> checkPictureSize(std::int64_t width, std::int64_t height,
                              std::int64_t maxPixels = kMaxPicturePixels);
// The same for a picture handed to an encoder, including its pixel count.
Result<void> checkPictureToEncode(const Picture& picture);

}  // namespace ovrenta::media_detail
