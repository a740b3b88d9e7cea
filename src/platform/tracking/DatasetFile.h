#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/system/Error.h"
#include "platform/tracking/TargetData.h"

namespace ovrenta {

// dataset.dat, little-endian:
//   "OVRT", u32 format version, u32 target count, u32 CRC32 of the 12 bytes before it;
//   per target five blocks, each u32 tag, u32 payload length, payload, u32 CRC32 of the payload.
// Version 2 (written now):
//     'TGHD' u16 name length, UTF-8 name, f32 width, f32 height
//     'IMGJ' u16 width, u16 height, the reference as a greyscale JPEG of that size
//     'KPTQ' u32 count, per keypoint u16 x, y, size in 1/16 pixel, u16 angle in 1/100 degree,
//            u8 octave, u8 zero
//     'DESC' u32 rows, u32 bytes per row, rows * bytes
//     'TRKQ' u32 count, per point u16 x, y in 1/16 pixel
//   then one more block after the targets:
//     'VOCB' the search vocabulary built over every target's descriptors (MatchIndex::save)
// Version 1 (still read):
//     'TGHD' as above
//     'IMAG' u16 width, u16 height, width * height gray pixels
//     'KPTS' u32 count, per keypoint f32 x, y, size, angle, response, i32 octave
//     'DESC' as above
//     'TRKP' u32 count, per point f32 x, y
// Errors read "dataset.dat: target 3: descriptor block runs past the end of the file".
namespace DatasetFile {

inline constexpr std::uint32_t kVersion = 2;
// JPEG quality of the stored reference pictures.
inline constexpr int kReferenceQuality = 85;

// What a file holds. The reference pictures and descriptors of a version 2 file are read in
// place: they point into the file's bytes, which `file` keeps alive for as long as they are used.
struct Contents {
  std::vector<TargetData> targets;
  std::span<const std::uint8_t> vocabulary;  // into the file; empty in a version 1 file
  std::shared_ptr<const std::vector<std::uint8_t>> file;
};

// Rounds a target to what dataset.dat stores (the reference through JPEG, positions to 1/16
// pixel), so that a database behaves the same before it is saved and after it is read back.
void packForStorage(TargetData& target);

// Writes version 2; the targets are packed for storage on the way.
std::vector<std::uint8_t> encode(const std::vector<TargetData>& targets,
                                 std::span<const std::uint8_t> vocabulary);
Result<Contents> decode(std::shared_ptr<const std::vector<std::uint8_t>> file);

}  // namespace DatasetFile

}  // namespace ovrenta
