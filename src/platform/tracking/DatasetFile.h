#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/system/Error.h"
#include "platform/tracking/TargetData.h"

namespace ovrenta {

// dataset.dat, little-endian:
//   "OVRT", u32 format version, u32 target count, u32 CRC32 of the 12 bytes before it;
//   per target five blocks, each u32 tag, u32 payload length, payload, u32 CRC32 of the payload:
//     'TGHD' u16 name length, UTF-8 name, f32 width, f32 height
//     'IMAG' u16 width, u16 height, width * height gray pixels
//     'KPTS' u32 count, per keypoint f32 x, y, size, angle, response, i32 octave
//     'DESC' u32 rows, u32 bytes per row, rows * bytes
//     'TRKP' u32 count, per point f32 x, y
// Errors read "dataset.dat: target 3: descriptor block runs past the end of the file".
namespace DatasetFile {

inline constexpr std::uint32_t kVersion = 1;

std::vector<std::uint8_t> encode(const std::vector<TargetData>& targets);
Result<std::vector<TargetData>> decode(std::span<const std::uint8_t> bytes);

}  // namespace DatasetFile

}  // namespace ovrenta
