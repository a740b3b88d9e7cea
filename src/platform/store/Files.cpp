#include "platform/store/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace ovrenta::files {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> failPath(const fs::path& path, const std::error_code& error) {
  return fail(path.string() + ": " + error.message());
}

std::unexpected<Error> failErrno(const fs::path& path, std::string_view what) {
  std::string message = path.string() + ": ";
  if (!what.empty()) message += std::string(what) + ": ";
  return fail(message + std::strerror(errno));
}

// Closes a POSIX descriptor when it leaves scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { closeNow(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closing reports late write errors, so callers that care check it.
  bool closeNow() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

Result<std::vector<std::string>> listEntries(const fs::path& directory, fs::file_type type) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return failPath(directory, error);
  std::vector<std::string> names;
  for (const auto& entry : it) {
    std::error_code statusError;
    // Follows links, as fileExists and directoryExists do.
    if (entry.status(statusError).type() == type) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

template <typename Container>
Result<Container> readAll(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return fail(path.string() + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failErrno(path, "");
  Container data;
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + in.gcount());
  }
  if (in.bad()) return failErrno(path, "read failed");
  return data;
}

}  // namespace

bool fileExists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool directoryExists(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

Result<void> createDirectories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return failPath(path, error);
  if (!fs::is_directory(path, error)) return fail(path.string() + ": exists and is not a folder");
  return {};
}

Result<void> deleteFile(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (status.type() == fs::file_type::directory) {
    return fail(path.string() + ": is a folder, not a file");
  }
  if (!fs::remove(path, error) && error) return failPath(path, error);
  return {};
}

Result<void> deleteTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return failPath(path, error);
  return {};
}

Result<void> deleteEmptyDirectory(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(path, error))) {
    return fail(path.string() + ": is not a folder");
  }
  if (!fs::remove(path, error) && error) return failPath(path, error);
  return {};
}

Result<std::vector<std::string>> listFiles(const fs::path& directory) {
  return listEntries(directory, fs::file_type::regular);
}

Result<std::vector<std::string>> listDirectories(const fs::path& directory) {
  return listEntries(directory, fs::file_type::directory);
}

Result<std::vector<std::uint8_t>> readBytes(const fs::path& path) {
  return readAll<std::vector<std::uint8_t>>(path);
}

Result<std::string> readText(const fs::path& path) {
  return readAll<std::string>(path);
}

Result<void> writeTextAtomic(const fs::path& path, std::string_view text) {
  return writeBytesAtomic(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<void> writeBytesAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor out(::mkstemp(temporary.data()));
  if (!out.valid()) return failErrno(path, "cannot create a temporary file");
  // From here on the temporary file goes again on every failure.
  auto cleanup = [&](std::unexpected<Error> error) {
    out.closeNow();
    ::unlink(temporary.c_str());
    return error;
  };
  // mkstemp makes the file private to us; a replaced file reads like any other.
  ::fchmod(out.get(), 0644);
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(out.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return cleanup(failErrno(path, "write failed"));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(out.get()) != 0) return cleanup(failErrno(path, "sync failed"));
  if (!out.closeNow()) return cleanup(failErrno(path, "write failed"));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return cleanup(failErrno(path, "cannot replace the file"));
  }
  // The rename itself lasts only once the folder's entry is on disk.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace ovrenta::files
