#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/HttpRequest.h"

namespace ovrenta {

struct HttpOptions {
  long connectTimeoutSeconds = 15;
  // A transfer that receives less than 1 byte/s for this long is aborted.
  long stallTimeoutSeconds = 30;
  // However steadily bytes arrive, a request ends after this long: a server
  // that drips a byte now and then never trips the stall time-out.
  long requestTimeoutSeconds = 600;
};

// Sets the HTTP library up (with the TLS configuration it reads) on a thread
// of its own while its creator goes on, so that the first request of a client
// finds it ready; a request made sooner waits for it. Keeps the library set up
// until destroyed, so it should outlive the clients.
class CurlGlobal;
class HttpSetUpAhead {
 public:
  HttpSetUpAhead();
  ~HttpSetUpAhead();
  HttpSetUpAhead(const HttpSetUpAhead&) = delete;
  HttpSetUpAhead& operator=(const HttpSetUpAhead&) = delete;

 private:
  std::thread thread_;
  std::unique_ptr<CurlGlobal> global_;  // made on thread_
};

// What a failed download does to the file it was to replace.
enum class OlderFile { Remove, Keep };

// GET requests on curl's multi interface, advanced by pump() from the frame
// loop on the main thread; no threads of its own. Consecutive requests to one
// host share a connection. Redirects are followed (up to 5, http and https
// only) and TLS peers and host names are always verified. A request succeeds
// only when it ends without a network error and with status 200: a 204 or
// 206, a 304 or a redirect without a Location is not the whole resource.
class HttpClient {
 public:
  // Bodies held in memory larger than this fail instead of growing further.
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;

  explicit HttpClient(HttpOptions options = {});
  // Aborts whatever is still pending; requests kept by callers stay readable.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The body is held in memory.
  std::shared_ptr<HttpRequest> get(std::string url);
  // The body streams to "<file>.part" beside `file` and replaces `file` when
  // the request succeeds. Missing folders of the path are made. When it
  // fails or is aborted neither the partial file nor an older `file` remain.
  // A reply over `maxBytes` fails: at once when its Content-Length says so,
  // else as soon as that many bytes have streamed in. With OlderFile::Keep a
  // failure leaves an older `file` in place, so what was stored stays usable.
  std::shared_ptr<HttpRequest> download(std::string url, std::filesystem::path file,
                                        std::uint64_t maxBytes,
                                        OlderFile older = OlderFile::Remove);

  // Moves every transfer on as far as it can without blocking and finishes
  // the ones that completed.
  void pump();
  // Blocks until some transfer has something to do or `maxMilliseconds`
  // passed; returns at once when nothing is in flight.
  void wait(int maxMilliseconds);

  std::size_t inFlight() const { return pending_.size(); }
  bool idle() const { return pending_.empty(); }

  // Applies to requests started afterwards.
  void setOptions(HttpOptions options) { options_ = options; }
  const HttpOptions& options() const { return options_; }

 private:
  friend class HttpRequest;
  struct Handles;

  // Sets the library up on first use; false when it cannot start.
  bool setUp();
  std::shared_ptr<HttpRequest> start(std::string url, std::optional<std::filesystem::path> file,
                                     std::uint64_t maxBytes, OlderFile older);
  // Detaches a pending request's transfer and keeps its handle for reuse.
  void release(HttpRequest& request);
  void complete(HttpRequest& request, int curlCode);
  // curl's write callback; `user` is the request.
  static std::size_t receive(char* data, std::size_t unit, std::size_t count, void* user);

  HttpOptions options_;
  std::unique_ptr<Handles> handles_;
  // Pending requests by their transfer; the callers own them.
  std::unordered_map<void*, HttpRequest*> pending_;
};

}  // namespace ovrenta
