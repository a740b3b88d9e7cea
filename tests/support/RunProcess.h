#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta::test {

struct ProcessResult {
  // The exit status; 128 + the signal number when a signal ended it; -1 when
  // it could not be started (err says why).
  int exitCode = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with its standard output
// and error captured, and kills it when it outlives `timeout`.
ProcessResult runProcess(std::vector<std::string> argv, std::chrono::milliseconds timeout);

// Where a started program's standard output or error goes: an open descriptor (a pipe's end;
// 1 for the error stream: with the output) or, when `fd` is -1, a file appended to.
struct StreamTo {
  int fd = -1;
  std::filesystem::path file;
};

// Starts argv[0] (a path, or a name looked up in PATH) in the background, its standard input
// from /dev/null and its output and error where `out` and `err` say. Returns its pid.
Result<pid_t> spawnProcess(std::vector<std::string> argv, const StreamTo& out, const StreamTo& err);

}  // namespace ovrenta::test
