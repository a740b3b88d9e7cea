#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"
#include "serve/FaultRule.h"

namespace ovrenta {

// What one server lets its clients take. The defaults suit a content tree on
// loopback that test runs and benchmarks hammer with hundreds of connections.
struct ServeLimits {
  // Event loops serving connections; 0 takes one per core, at most four.
  int threads = 0;
  // Request lines requests() gives (each event loop keeps this many of its
  // own, so memory holds at most `threads` times as many); the request log
  // file keeps them all.
  std::size_t keptRequests = 10'000;
  // A request body over this is refused (413); the server only serves files.
  std::size_t maxBodyBytes = 4096;
  std::size_t maxHeaderBytes = 16 * 1024;
  // A connection must deliver a whole request head within this time of opening,
  // or of its last reply ending; a client dripping bytes is cut off.
  int headerTimeoutMs = 10'000;
  // Connections open at once from one address; more are closed on arrival.
  int connectionsPerClient = 1000;
  // Fault notices waiting for a slow notice handler; beyond this they are dropped and counted.
  std::size_t queuedNotices = 1000;
};

// Serves a content-server tree over HTTP on its own event loops: files by path
// (GET and HEAD, single byte ranges), the query string ignored, with a request
// log and injected faults. Used by ovrenta-serve and, in process, by tests.
class ContentServer {
 public:
  explicit ContentServer(std::filesystem::path root, std::string host = "127.0.0.1",
                         ServeLimits limits = {});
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
  // Where faults applied and faults files refused are reported; nowhere by
  // default. Called on a thread of its own, so a handler that blocks (a full
  // pipe nobody reads) holds up no reply.
  void setNoticeHandler(std::function<void(std::string_view)> handler);

  // The latest request lines, at most ServeLimits::keptRequests of them, oldest
  // first: "GET /version.php?i=12 200 2": the method, the target as received,
  // the status and the body bytes sent (or, for a cut connection, the bytes
  // sent before the cut). Written before the body goes out, so a client that
  // has its reply always finds the line.
  std::vector<std::string> requests() const;

  struct State;  // opaque; named here so that the event loops' code can reach it

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ovrenta
