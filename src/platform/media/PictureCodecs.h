#pragma once

// Internal to the media library: the backends behind decodePicture and the
// checks they share.

#include <cstdint>
#include <filesystem>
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

// The pixels of a `width` x `height` picture stored as they are (RGBA, rows from top to bottom)
// in the open file `fd` (named `file` in errors) from `offset` on, a multiple of the page size.
// In optimised builds a large picture's bytes are the file's own pages, mapped privately (a
// write changes only this copy): showing it copies nothing and touches no fresh memory once the
// system holds the file in its cache. The file must not be shortened while the picture lives
// (replace it by a rename). An error when the file holds fewer bytes.
Result<Picture> readRawPicture(int fd, const std::filesystem::path& file, std::uint64_t offset,
                               int width, int height);

}  // namespace ovrenta::media_detail
