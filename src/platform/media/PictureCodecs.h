#pragma once

// Internal to the media library: the backends behind decodePicture and the
// checks they share.

#include <cstdint>
#include <span>
#include <string>

#include "platform/media/Picture.h"

namespace ovrenta::media_detail {

Result<Picture> decodeJpeg(std::span<const std::uint8_t> bytes, FitBox box);
Result<Picture> decodePng(std::span<const std::uint8_t> bytes);

// Whether width × height is a picture we accept; the error says why not.
Result<void> checkPictureSize(std::int64_t width, std::int64_t height);
// The same for a picture handed to an encoder, including its pixel count.
Result<void> checkPictureToEncode(const Picture& picture);

}  // namespace ovrenta::media_detail
