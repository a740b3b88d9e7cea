#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

// Why a request path is not served.
enum class PathRefusal { Malformed, OutsideRoot };

struct ServedPath {
  std::filesystem::path file;  // may not exist
  std::string urlPath;         // decoded, slashes merged: "//db/x%20y.jpg" gives "/db/x y.jpg"
};

// "%41" → "A"; an escape that is not two hex digits is malformed.
Result<std::string> percentDecode(std::string_view text);

// Maps the path part of a request target (before "?", still percent-encoded)
// to a file under `root`, which must be canonical. Runs of slashes count as
// one, so "//etc/passwd" is the tree's own etc/passwd. Refused: anything that
// leaves the root once decoded: "..", ".", backslashes, NUL, a target that
// does not start with "/", and symbolic links that lead outside the root.
std::expected<ServedPath, PathRefusal> resolveServedPath(const std::filesystem::path& root,
                                                         std::string_view encodedPath);

}  // namespace ovrenta
