#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"
#include "serve/FaultRule.h"

namespace ovrenta {

// Serves a content-server tree over HTTP on its own threads: files by path
// (GET and HEAD), the query string ignored, with a request log and injected
// faults. Used by ovrenta-serve and, in process, by tests.
class ContentServer {
 public:
  explicit ContentServer(std::filesystem::path root, std::string host = "127.0.0.1");
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds and starts serving; port 0 picks a free one. Gives the port.
  Result<int> start(int port = 0);
  // Stops accepting and ends replies in progress (stalls and delays included).
  void stop();
  int port() const;
  // "http://127.0.0.1:PORT/"
  std::string rootUrl() const;

  void setFaults(std::vector<FaultRule> rules);
  // Rules come from this file from now on, re-read whenever its modification
  // time or size changes; a malformed file keeps the rules in force and says so.
  void watchFaultsFile(std::filesystem::path file);
  // Appends every request line to this file as well, flushed at once.
  Result<void> openRequestLog(const std::filesystem::path& file);
  // Where faults applied and faults files refused are reported; nowhere by default.
  void setNoticeHandler(std::function<void(std::string_view)> handler);

  // One line per request, "GET /version.php?i=12 200 2": the method, the
  // target as received, the status and the body bytes sent (or, for a cut
  // connection, the bytes sent before the cut). Written before the body goes
  // out, so a client that has its reply always finds the line.
  std::vector<std::string> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovrenta
