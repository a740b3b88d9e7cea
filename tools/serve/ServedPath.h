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
  std::string urlPath;         // the decoded path, "/db/ovrenta.db"
};

// "%41" → "A"; an escape that is not two hex digits is malformed.
Result<std::string> percentDecode(std::string_view text);

// Maps the path part of a request target (before "?", still percent-encoded)
// to a file under `root`, which must be canonical. Refused: anything that
// leaves the root once decoded: "..", ".", empty segments (so "//etc" cannot
// name an absolute path), backslashes, NUL, and symbolic links that lead
// outside the root.
std::expected<ServedPath, PathRefusal> resolveServedPath(const std::filesystem::path& root,
                                                         std::string_view encodedPath);

}  // namespace ovrenta
