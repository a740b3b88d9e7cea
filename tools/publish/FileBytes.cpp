#include "publish/FileBytes.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>

namespace ovrenta {

namespace {
constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 30;
}  // namespace

Result<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return fail(file.string() + ": cannot read: " + error.message());
  if (size > kMaxFile) return fail(file.string() + ": larger than 1 GiB");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return fail(file.string() + ": cannot read");
  return bytes;
}

Result<void> writeFileAtomically(const std::filesystem::path& file,
                                 std::span<const std::uint8_t> bytes) {
  std::error_code error;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail(file.string() + ": cannot make its folder: " + error.message());
  }
  // A dot name, so that a server listing the folder or a glob over it passes it by.
  const auto temporary = file.parent_path() / ("." + file.filename().string() + "." +
                                               std::to_string(getpid()) + ".partial");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return fail(file.string() + ": cannot write");
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return fail(file.string() + ": cannot replace: " + error.message());
  }
  return {};
}

std::string contentHash(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string contentHash(const std::string& text) {
  return contentHash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace ovrenta
