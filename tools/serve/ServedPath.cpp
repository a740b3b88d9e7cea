/*
 * Turns the path of a request into a file path under the served root, in two stages.
 * parseServedPath works on text alone: it decodes once, then checks and joins the segments, so the
 * escapes are gone before anything is judged. staysInside needs the disk, because a symbolic link
 * can lead out of the root even when the text looks harmless. A caller needs both, in that order.
 */
#include "serve/ServedPath.h"

#include <system_error>

namespace ovrenta {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole components, not characters: "/srv/tree2" is not inside "/srv/tree", while the
// root itself is. Both paths must already be resolved, since ".." is compared like a name.
bool isInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  auto rootPart = root.begin();
  auto part = candidate.begin();
  for (; rootPart != root.end(); ++rootPart, ++part) {
    if (part == candidate.end() || *part != *rootPart) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41" passes.
    if (i + 2 >= text.size()) {
      return fail("incomplete escape at the end");
    }
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) {
      return fail("bad escape '" + std::string(text.substr(i, 3)) + "'");
    }
    // "%2F" gives 2 * 16 + 15 = 47, a slash, which parseServedPath then treats as a separator.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

std::expected<ServedPath, PathRefusal> parseServedPath(std::string_view encodedPath) {
  auto decoded = percentDecode(encodedPath);
  if (!decoded) {
    return std::unexpected(PathRefusal::Malformed);
  }
  const std::string& path = *decoded;
  if (path.empty() || path.front() != '/') {
    return std::unexpected(PathRefusal::OutsideRoot);
  }
  std::filesystem::path relative;
  std::string urlPath;
  std::size_t start = 1;
  // "<=" allows one last empty segment after a trailing slash; substr accepts a start equal to the
  // size.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos) {
      return std::unexpected(PathRefusal::OutsideRoot);
    }
    // Empty segments are dropped: the viewer asks for promotions with a doubled
    // slash, and joining segments one by one keeps "//etc" inside the root.
    if (!segment.empty()) {
      relative /= std::string(segment);
      urlPath += "/" + std::string(segment);
    }
    start = end + 1;
  }
  // The trailing slash survives only here: "/db/" gives file "db" and urlPath "/db/".
  if (urlPath.empty() || path.back() == '/') {
    urlPath += "/";
  }
  return ServedPath{relative, urlPath};
}

bool staysInside(const std::filesystem::path& root, const std::filesystem::path& relative) {
  // Resolves every symbolic link on the way, also for a file that does not
  // exist under a linked folder.
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(root / relative, error);
  return !error && isInside(root, resolved);
}

}  // namespace ovrenta
