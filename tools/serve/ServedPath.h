#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

// Why a request path is not served.
enum class PathRefusal { Malformed, OutsideRoot };

struct ServedPath {
  std::filesystem::path file;  // relative to the root; may not exist
  std::string urlPath;         // decoded, slashes merged: "//db/x%20y.jpg" gives "/db/x y.jpg"
};

// "%41" → "A"; an escape that is not two hex digits is malformed.
Result<std::string> percentDecode(std::string_view text);

// Maps the path part of a request target (before "?", still percent-encoded)
// to a file path relative to the served root. Runs of slashes count as one,
// so "//etc/passwd" is the tree's own etc/passwd. Refused: anything that
// leaves the root once decoded: "..", ".", backslashes, NUL, a target that
// does not start with "/". Symbolic links are for the caller to check.
std::expected<ServedPath, PathRefusal> parseServedPath(std::string_view encodedPath);
// Whether `relative` under `root` (canonical) stays inside it once every
// symbolic link on the way is followed, also for a file that does not exist.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace ovrenta
