/*
 * Reads, lists, writes, renames and removes files and folders, turning system errors into messages
 * that start with the path concerned. The public functions are thin: both listings share one
 * directory scan, both reads share one buffered loop, and the text and single-range writes end in
 * the writer that takes several ranges. That writer and the cleanup at the end are tied by naming:
 * the temporary names made here, and the name used while swapping, must keep matching isLeftover
 * so that removeLeftovers can clear them after a crash. No state is kept between calls.
 */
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

// Reads errno at the moment of the call, so it must come right after the failed system call,
// before anything else can overwrite it. An empty `what` gives just the path and the system's
// reason.
std::unexpected<Error> failErrno(const fs::path& path, std::string_view what) {
  std::string message = path.string() + ": ";
  if (!what.empty()) message += std::string(what) + ": ";
  return fail(message + std::strerror(errno));
}

// Closes a POSIX descriptor when it leaves scope.
class FileDescriptor {
 public:
  // Takes ownership of the descriptor; a negative value, as a failed open returns, is held
  // harmlessly and never closed.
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
    // Forgotten even when close fails, so the destructor cannot close a number that may by then
    // belong to another file.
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
    // An entry whose status cannot be read gets a type that matches neither listing, so it is left
    // out instead of failing the scan.
    std::error_code statusError;
    // Follows links, as fileExists and directoryExists do.
    if (entry.status(statusError).type() == type) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting gives callers a stable result.
  std::sort(names.begin(), names.end());
  return names;
}

template <typename Container>
Result<Container> readAll(const fs::path& path) {
  std::error_code error;
  // Opening a folder as a stream can succeed on Linux and fail only on reading, so it is refused
  // first with a clear message.
  if (fs::is_directory(path, error)) return fail(path.string() + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failErrno(path, "");
  Container data;
  char buffer[64 * 1024];
  // The last block is usually short: read then reports failure although gcount is above zero, and
  // those bytes must still be kept. A file of 70000 bytes gives 65536, then 4464 with a failed
  // read, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + in.gcount());
  }
  if (in.bad()) return failErrno(path, "read failed");
  return data;
}

}  // namespace

bool fileExists(const fs::path& path) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as not being
  // there.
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
  // Looks at the link, not at its target, so a dangling link is still found and removed, and a
  // link to a folder is removed as a link.
  auto status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (status.type() == fs::file_type::directory) {
    return fail(path.string() + ": is a folder, not a file");
  }
  // remove gives false without an error when the file vanished after the check, which counts as
  // success.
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
  // A link to a folder is refused here, and so is a missing path, unlike in deleteTree. A folder
  // that still holds something fails in the remove below.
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
  // Naming the list type selects the overload for several ranges, which does the work.
  return writeBytesAtomic(path, std::initializer_list<std::span<const std::uint8_t>>{bytes});
}

Result<void> writeBytesAtomic(const fs::path& path,
                              std::initializer_list<std::span<const std::uint8_t>> parts) {
  // The temporary file has to be in the target's own folder, because rename cannot cross file
  // systems. A bare name has no parent and uses the current folder. "/a/b.db" gives the template
  // "/a/.b.db.tmp-XXXXXX", whose X's mkstemp replaces in place.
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
  for (const auto& bytes : parts) {
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      // write may take fewer bytes than asked, so the position moves by what was taken and the
      // rest is tried again.
      ssize_t written = ::write(out.get(), data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        // The message is built before cleanup runs, so closing and unlinking cannot change the
        // errno it reports.
        return cleanup(failErrno(path, "write failed"));
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the new name
  // on a file with missing data.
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

Result<void> rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail(from.string() + ": cannot rename to " + to.string() + ": " + std::strerror(errno));
  }
  return {};
}

Result<void> exchange(const fs::path& a, const fs::path& b) {
#ifdef RENAME_EXCHANGE
  // Only EINVAL and ENOSYS, meaning the swap itself is unsupported, lead to the three renames
  // below; other errors are final.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) {
    return fail(a.string() + ": cannot swap with " + b.string() + ": " + std::strerror(errno));
  }
#endif
  // The file system cannot swap in one step.
  fs::path aside = a;
  aside += ".swap.download";
  // With X at `a` and Y at `b`: X goes aside, Y moves to `a`, X moves to `b`. The `files::` prefix
  // is needed, since the path arguments would also bring in std::filesystem::rename and make the
  // call ambiguous.
  if (auto moved = files::rename(a, aside); !moved) return moved;
  // When the second step fails, the first is undone and the caller gets the second step's error.
  if (auto moved = files::rename(b, a); !moved) {
    (void)files::rename(aside, a);
    return moved;
  }
  return files::rename(aside, b);
}

bool isLeftover(std::string_view name) {
  // "x.part" and "x.download.3" match; "x.part1" does not, because ".part" counts only at the end.
  if (name.ends_with(".part") || name.find(".download") != std::string_view::npos) return true;
  // writeBytesAtomic's temporary files.
  return name.starts_with(".") && name.find(".tmp-") != std::string_view::npos;
}

Result<std::vector<fs::path>> removeLeftovers(const fs::path& root) {
  std::vector<fs::path> removed;
  std::error_code error;
  if (!fs::is_directory(root, error)) return removed;
  // Folders still to be scanned; an explicit stack takes the place of recursion.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, error);
    if (error) return failPath(folder, error);
    for (const auto& entry : it) {
      std::error_code statusError;
      // Links are not followed: nothing outside the folder is touched.
      const bool isFolder = entry.symlink_status(statusError).type() == fs::file_type::directory;
      // Tested before the folder case, so a leftover folder goes as a whole and is never scanned.
      // A link with such a name is itself removed, not what it points to.
      if (isLeftover(entry.path().filename().string())) {
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError) return failPath(entry.path(), removeError);
        removed.push_back(entry.path());
      } else if (isFolder) {
        folders.push_back(entry.path());
      }
    }
  }
  return removed;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace ovrenta::files
