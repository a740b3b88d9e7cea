#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// A whole file; errors name it. Files over 1 GiB are refused rather than read into memory.
Result<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file);

// Writes beside `file` and renames over it, making missing folders, so that a reader sees the
// old file or the new one and never a part.
Result<void> writeFileAtomically(const std::filesystem::path& file,
                                 std::span<const std::uint8_t> bytes);

// The name writeFileAtomically writes `file` under before renaming it into place, for a
// writer that makes its file itself (".NAME.PID.partial" beside it).
std::filesystem::path temporaryFor(const std::filesystem::path& file);

// Removes, anywhere under `folder`, the temporaries writeFileAtomically leaves when a run is cut
// short (".NAME.PID.partial", of a process no longer running, with the SQLite journal of such a
// file); nothing else. Returns how many.
int removeStaleTemporaries(const std::filesystem::path& folder);

// 64-bit FNV-1a as 16 hexadecimal digits: what the publisher compares to tell a change.
std::string contentHash(std::span<const std::uint8_t> bytes);
std::string contentHash(const std::string& text);

}  // namespace ovrenta
