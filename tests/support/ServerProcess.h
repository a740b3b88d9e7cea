#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/system/Error.h"
#include "support/TempDir.h"

namespace ovrenta::test {

// A real ovrenta-serve in a child process, for end-to-end tests. The program is
// $OVRENTA_BIN_DIR/ovrenta-serve, else the one in this build's bin folder. Its
// request log, fault rules and error output live in a folder of its own.
class ServerProcess {
 public:
  ServerProcess();
  // Kills the server if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Serves `root` on `port` (0: a free one) and waits for its listening line.
  Result<void> start(const std::filesystem::path& root, int port = 0);
  // SIGTERM, then waits; gives the exit status.
  Result<int> stop();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:PORT/"
  std::string rootUrl() const { return rootUrl_; }
  // The request log, one line per request: "GET /version.php?i=12 200 3".
  std::vector<std::string> requests() const;
  // What the server wrote on stderr so far (fault notices, refused fault files).
  std::string errors() const;
  // Notices go out on a thread of their own, so one may come a moment after the
  // reply it is about: waits up to `deadline` for `text` to show up on stderr.
  // Gives everything the server wrote, whether or not the text came.
  std::string waitForError(const std::string& text,
                           std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  // Replaces the fault rules; the server applies them from its next request.
  Result<void> setFaults(const nlohmann::json& rules);

  static std::filesystem::path program();

 private:
  TempDir folder_{"serve"};
  pid_t pid_ = -1;
  int port_ = 0;
  std::string rootUrl_;
  std::filesystem::file_time_type faultsStamp_{};
};

}  // namespace ovrenta::test
