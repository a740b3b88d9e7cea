/*
 * Starts programs for tests, either in the background with their streams sent to a descriptor or a
 * file, or to the end with both streams collected. runProcess builds on spawnProcess: it hands the
 * child the write ends of two pipes, gathers what arrives until both close or time runs out, then
 * reaps the child and turns its wait status into an exit code.
 */
#include "support/RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace ovrenta::test {

namespace {

// Owns both ends of a pipe and closes what is still open when it goes. The ends are close-on-exec,
// so a child keeps only the copies that were made for its own streams.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_.data(), O_CLOEXEC) != 0) ends_ = {-1, -1};
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return ends_[0] >= 0; }
  int read() const { return ends_[0]; }
  int write() const { return ends_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  void closeEnd(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    // Forgetting the number makes a second close harmless; by then the system may have given it to
    // another file.
    ends_[which] = -1;
  }
  std::array<int, 2> ends_{-1, -1};
};

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL is signal 9, so a child killed for its timeout normally gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<pid_t> spawnProcess(std::vector<std::string> argv, const StreamTo& out,
                           const StreamTo& err) {
  if (argv.empty()) return fail("no program given");
  std::vector<char*> args;
  // These pointers lead into argv's own strings, which must stay unchanged until the spawn is
  // done.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int into[] = {1, 2};
  const StreamTo* streams[] = {&out, &err};
  // Output is set up before the error stream, so an error descriptor of 1 means the child's
  // already redirected output.
  for (int i = 0; i < 2; ++i) {
    if (streams[i]->fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams[i]->fd, into[i]);
    } else {
      posix_spawn_file_actions_addopen(&actions, into[i], streams[i]->file.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so the message does not come from errno.
  if (spawned != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
  return pid;
}

ProcessResult runProcess(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  ProcessResult result;
  if (argv.empty()) {
    result.err = "runProcess: no program given";
    return result;
  }
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) {
    result.err = "runProcess: cannot make pipes";
    return result;
  }
  auto spawned = spawnProcess(argv, {out.write(), {}}, {err.write(), {}});
  if (!spawned) {
    result.err = "runProcess: " + spawned.error().message;
    return result;
  }
  const pid_t pid = *spawned;
  // While the parent holds a write end, the pipe never reports its end, and the loop below would
  // run until the timeout.
  out.closeWrite();
  err.closeWrite();

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both pipes are watched together, since a child that fills one blocks while the parent waits on
  // the other.
  std::array<pollfd, 2> ends{pollfd{out.read(), POLLIN, 0}, pollfd{err.read(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    // Worked out again on each round, so steady output cannot stretch the time allowed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    if (::poll(ends.data(), ends.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      break;
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
      // Reading an end with no event would block. A closed pipe does raise one, and its read of
      // zero bytes marks the end.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ends[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  if (result.timedOut) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Reaps the child, and tries again when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

}  // namespace ovrenta::test
