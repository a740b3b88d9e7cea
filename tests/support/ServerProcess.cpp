/*
 * Runs the server program as a child of the test, learns its address from the first line it
 * prints, and talks to it through files in folder_. A positive pid_ stands for a child not yet
 * reaped: start sets it, stop clears it, and the destructor kills whatever is left. The request
 * log and the error output are read from disk afresh at each call, while fault rules go the other
 * way, through a file that replaces the old one whole.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "support/RunProcess.h"

namespace ovrenta::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(20);
constexpr std::string_view kListening = "listening on ";

// A file that does not exist reads as an empty string.
std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for the child with a deadline; -1 when it is still running.
int waitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // WNOHANG returns 0 at once while the child runs, which lets the loop watch its deadline.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    // Polls for a child's exit; there is no descriptor to wait on.
    ::poll(nullptr, 0, 5);
  }
}

}  // namespace

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() {
  // The test for a positive number matters: kill with 0 or -1 would signal a whole group of
  // processes. SIGKILL cannot be ignored, so the wait after it needs no deadline.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// The environment variable wins over the build folder; an empty value counts as unset.
std::filesystem::path ServerProcess::program() {
  if (const char* dir = std::getenv("OVRENTA_BIN_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir) / "ovrenta-serve";
  }
  return std::filesystem::path(OVRENTA_BINARY_DIR) / "bin" / "ovrenta-serve";
}

Result<void> ServerProcess::start(const std::filesystem::path& root, int port) {
  if (pid_ > 0) {
    return fail("ServerProcess: already running");
  }
  int ends[2];
  // Close-on-exec keeps the read end out of the server, which gets the write end only as its
  // standard output.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail("ServerProcess: cannot make a pipe");
  }
  const auto program = ServerProcess::program();
  const auto errors = folder_ / "stderr.txt";
  std::vector<std::string> argv{program.string(), root.string(),
                                "--port",         std::to_string(port),
                                "--log",          (folder_ / "requests.log").string(),
                                "--faults",       (folder_ / "faults.json").string()};
  // Standard output goes to the pipe and standard error to a file. The parent's write end is
  // closed right after, or a server that dies early would never show as the end of the pipe.
  auto spawned = spawnProcess(argv, {ends[1], {}}, {-1, errors});
  ::close(ends[1]);
  if (!spawned) {
    ::close(ends[0]);
    pid_ = -1;
    return fail("ServerProcess: " + spawned.error().message);
  }
  pid_ = *spawned;

  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // The line may come in pieces, so they are gathered until a newline, the end of the pipe or the
  // deadline.
  while (output.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd end{ends[0], POLLIN, 0};
    // The time left is tested first because poll takes a negative timeout as no limit at all.
    if (left.count() <= 0 || ::poll(&end, 1, static_cast<int>(left.count())) == 0) {
      break;
    }
    char buffer[256];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(ends[0]);
  const auto line = output.substr(0, output.find('\n'));
  // The last colon is the one before the port, even when the address has one after its scheme.
  const auto colon = line.rfind(':');
  if (!line.starts_with(kListening) || colon == std::string::npos) {
    ::kill(pid_, SIGKILL);
    // The child is reaped before its error file is read for the message, so the file is complete,
    // and clearing pid_ lets start be called again.
    waitForExit(pid_, kStopTimeout);
    pid_ = -1;
    return fail("ServerProcess: no listening line from " + program.string() + " (stdout: '" +
                output + "', stderr: '" + readWhole(errors) + "')");
  }
  // From "listening on X:8080" this keeps "X:8080" as the root and 8080 as the port.
  rootUrl_ = line.substr(kListening.size());
  port_ = std::atoi(line.c_str() + colon + 1);
  return {};
}

Result<int> ServerProcess::stop() {
  if (pid_ <= 0) {
    return fail("ServerProcess: not running");
  }
  ::kill(pid_, SIGTERM);
  const int code = waitForExit(pid_, kStopTimeout);
  if (code < 0) {
    return fail("ServerProcess: did not stop after SIGTERM");  // the destructor kills it
  }
  // Cleared only once the child has been reaped; until then start refuses to run a second one.
  pid_ = -1;
  return code;
}

// Gives the lines logged so far, or none when there is no log yet.
std::vector<std::string> ServerProcess::requests() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "requests.log");
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The file is appended to and not emptied by start, so after a restart in the same folder it still
// holds what the earlier run said.
std::string ServerProcess::errors() const {
  return readWhole(folder_ / "stderr.txt");
}

// Returns what was read whether or not the text was in it, so the caller has to check. The file is
// read at least once, even with a deadline of zero.
std::string ServerProcess::waitForError(const std::string& text,
                                        std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    auto said = errors();
    if (said.find(text) != std::string::npos || std::chrono::steady_clock::now() >= end) {
      return said;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void> ServerProcess::setFaults(const nlohmann::json& rules) {
  const auto file = folder_ / "faults.json";
  const auto temporary = folder_ / "faults.json.new";
  {
    // The inner scope closes the stream before the file's time is read and set, since bytes
    // written out later would change that time again.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << rules.dump();
    if (!out) {
      return fail("ServerProcess: cannot write " + temporary.string());
    }
  }
  // The server re-reads the rules when the file's time or size changes; file
  // times are coarse, so two quick writes of one size could look alike.
  std::error_code error;
  auto stamp = std::filesystem::last_write_time(temporary, error);
  // Keeps the times strictly rising: if the last rules were stamped at 100 ms and these also get
  // 100, they are moved to 110.
  if (!error && stamp <= faultsStamp_) {
    stamp = faultsStamp_ + std::chrono::milliseconds(10);
    std::filesystem::last_write_time(temporary, stamp, error);
  }
  faultsStamp_ = stamp;
  // Renaming within one folder swaps the file in one step, so the server finds the old rules or
  // the new ones, never half of them.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    return fail("ServerProcess: cannot replace " + file.string() + ": " + error.message());
  }
  return {};
}

}  // namespace ovrenta::test
