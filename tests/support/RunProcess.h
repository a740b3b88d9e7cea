#pragma once

#include <chrono>
#include <string>
#include <vector>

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

}  // namespace ovrenta::test
