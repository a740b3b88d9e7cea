#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

// File and folder operations in the private data folder. Errors name the
// path and the system's reason: "/data/ovrenta/db: Permission denied".
namespace ovrenta::files {

// True for a regular file (or a link to one).
bool fileExists(const std::filesystem::path& path);
bool directoryExists(const std::filesystem::path& path);

// Makes the folder and its missing parents; an existing folder is fine.
Result<void> createDirectories(const std::filesystem::path& path);
// Removes one file; a missing file is fine, a folder is refused.
Result<void> deleteFile(const std::filesystem::path& path);
// Removes a folder with everything in it; a missing folder is fine.
Result<void> deleteTree(const std::filesystem::path& path);
// Removes a folder only when it holds nothing.
Result<void> deleteEmptyDirectory(const std::filesystem::path& path);

// Names (not paths) of the regular files or of the folders directly in
// `directory`, sorted by byte order.
Result<std::vector<std::string>> listFiles(const std::filesystem::path& directory);
Result<std::vector<std::string>> listDirectories(const std::filesystem::path& directory);

Result<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& path);
Result<std::string> readText(const std::filesystem::path& path);

// Writes a temporary file beside `path`, syncs it and renames it over `path`,
// so a reader or a crash sees either the old file whole or the new one whole.
// The folder must exist.
Result<void> writeTextAtomic(const std::filesystem::path& path, std::string_view text);
Result<void> writeBytesAtomic(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes);
// The same, for a file made of several ranges one after another.
Result<void> writeBytesAtomic(const std::filesystem::path& path,
                              std::initializer_list<std::span<const std::uint8_t>> parts);

// Renames `from` to `to`, replacing a file at `to`; both on one file system.
Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps two existing folders (or files) in one step where the system can, so
// a crash leaves one of the two arrangements, never a mix; elsewhere by three
// renames through a name beside `a`.
Result<void> exchange(const std::filesystem::path& a, const std::filesystem::path& b);

// What a transfer or a chain leaves behind when the app is killed: names
// ending in ".part" and names holding ".download".
bool isLeftover(std::string_view name);
// Removes every leftover below `root` (a leftover folder with everything in
// it) and gives the paths removed; a missing root is fine.
Result<std::vector<std::filesystem::path>> removeLeftovers(const std::filesystem::path& root);

// The rule for outside values (catalogue columns) that become one part of a
// path: not empty, not "." or "..", and no '/', '\\' or NUL in it.
bool isPlainFileName(std::string_view name);

}  // namespace ovrenta::files
