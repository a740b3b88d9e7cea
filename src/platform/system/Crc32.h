#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ovrenta {

// CRC-32 (IEEE 802.3, the one zlib and PNG use) of a byte range, by zlib's table-sliced code.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace ovrenta
