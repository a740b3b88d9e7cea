#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

// The picture file a decoded picture came from, told by its bytes: their length and CRC-32.
struct PictureSource {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  static PictureSource of(std::span<const std::uint8_t> bytes);
  bool operator==(const PictureSource&) const = default;
};

// A picture as it was decoded, kept in a file of its own so that a later run shows it without
// decoding it again (its pixels mapped from the file, not read, where they can be). The file names
// the source it was decoded from and the picture's size: a header page, then the pixels. Local data
// the app writes and reads itself; a file that does not match is an error, never a picture.
//
// Header, little-endian: "OVRPIXEL", format version (u32, 1), width, height (u32), the source's
// CRC-32 (u32) and length (u64), then the CRC-32 of those 36 bytes (u32); zeros to 4096 bytes.
inline constexpr std::uint64_t kDecodedPicturePixelsAt = 4096;

// Writes `picture`, decoded from `source`, to `file` (whole or not at all, see writeBytesAtomic).
Result<void> saveDecodedPicture(const std::filesystem::path& file, const Picture& picture,
                                PictureSource source);
// The picture `file` keeps for `source` at `size`; an error when there is none, when it keeps
// another source's picture or one of another size, or when it is not whole.
Result<Picture> loadDecodedPicture(const std::filesystem::path& file, PictureSource source,
                                   FitBox size);

}  // namespace ovrenta
