/*
 * Reads whole files into memory, writes them through a temporary that is renamed into place, and
 * clears temporaries that dead runs left behind. The temporary's name carries the writer's pid:
 * temporaryFor puts it in, and writerOf takes it out again for removeStaleTemporaries, so the two
 * must agree on the form. Failures to read or write come back as a Result whose message starts
 * with the file. contentHash stands apart and works on bytes already in memory.
 */
#include "publish/FileBytes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>

namespace ovrenta {

namespace {
constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 30;
constexpr std::string_view kPartial = ".partial";
constexpr std::string_view kJournal = "-journal";

// The writer's pid when `name` is ".NAME.PID.partial", or the rollback journal SQLite keeps
// beside such a file while writing it, else 0.
pid_t writerOf(std::string_view name) {
  if (name.ends_with(kJournal)) name.remove_suffix(kJournal.size());
  // Ten characters at least: the leading dot, one more and the eight of ".partial".
  if (name.size() < 2 + kPartial.size() || name.front() != '.' || !name.ends_with(kPartial))
    return 0;
  name.remove_suffix(kPartial.size());
  const auto dot = name.rfind('.');
  // For ".a.png.4711" the last dot is at 6 and the pid is what follows. A dot at 0 means there is
  // no name before the pid. The difference counts the dot too, so 11 allows ten digits, which
  // cannot overflow the long long below.
  if (dot == 0 || dot + 1 == name.size() || name.size() - dot > 11) return 0;
  long long pid = 0;
  for (char c : name.substr(dot + 1)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}
}  // namespace

// A dot name, so that a server listing the folder or a glob over it passes it by.
std::filesystem::path temporaryFor(const std::filesystem::path& file) {
  // "out/a.png" written by process 4711 becomes "out/.a.png.4711.partial". It stays in the same
  // folder because a rename replaces a file in one step only within one file system.
  return file.parent_path() /
         ("." + file.filename().string() + "." + std::to_string(getpid()) + std::string(kPartial));
}

Result<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return fail(file.string() + ": cannot read: " + error.message());
  // Checked before the vector is made, so a huge file costs no memory.
  if (size > kMaxFile) return fail(file.string() + ": larger than 1 GiB");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A read that gets fewer bytes than asked sets the fail bit, so a file that shrank after it was
  // measured ends here too.
  if (!in) return fail(file.string() + ": cannot read");
  return bytes;
}

Result<void> writeFileAtomically(const std::filesystem::path& file,
                                 std::span<const std::uint8_t> bytes) {
  std::error_code error;
  // A bare file name has an empty parent, and there is no folder to make.
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return fail(file.string() + ": cannot make its folder: " + error.message());
  }
  const auto temporary = temporaryFor(file);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Pushes out what is still buffered, so that a full disk shows in the stream's state before
    // the test below.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return fail(file.string() + ": cannot write");
    }
  }
  // The block above has closed the stream by now, so the whole content is handed over before the
  // name changes.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return fail(file.string() + ": cannot replace: " + error.message());
  }
  return {};
}

int removeStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code error;
  // Collected first and deleted after the walk, so the iterator does not run over folders that are
  // changing.
  std::vector<std::filesystem::path> stale;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH means it is gone;
    // EPERM means it runs under another user, so its file stays. This process's own pid counts as
    // stale, so call this before writing starts, not during it.
    const pid_t pid = writerOf(it->path().filename().string());
    // A run still going (another build into the same folder) keeps its own.
    if (pid > 0 && (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)))
      stale.push_back(it->path());
  }
  int removed = 0;
  for (const auto& file : stale) removed += std::filesystem::remove(file, error) ? 1 : 0;
  return removed;
}

std::string contentHash(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // Unsigned multiplication wraps at 64 bits, as the hash needs. Empty input leaves the start
  // value, "cbf29ce484222325".
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string contentHash(const std::string& text) {
  return contentHash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace ovrenta
