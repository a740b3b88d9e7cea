/*
 * Checksums a whole byte range through zlib, keeping no state between calls.
 */
#include "platform/system/Crc32.h"

#include <zlib.h>

namespace ovrenta {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // crc32_z takes a size_t length, so sizes aren't narrowed to 32 bits; an empty range gives 0.
  return static_cast<std::uint32_t>(
      ::crc32_z(::crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

}  // namespace ovrenta
