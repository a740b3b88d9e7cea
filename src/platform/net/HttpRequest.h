#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ovrenta {

class HttpClient;

enum class HttpState { Pending, Succeeded, Failed, Aborted };

// One GET, handed to its caller as a shared_ptr and advanced by
// HttpClient::pump(). A request whose last owner lets go while it is still
// pending is aborted, so nothing keeps running or writing for nobody.
class HttpRequest {
 public:
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  HttpState state() const { return state_; }
  bool done() const { return state_ != HttpState::Pending; }
  bool succeeded() const { return state_ == HttpState::Succeeded; }

  // The HTTP status of the last response, 0 when none arrived.
  long status() const { return status_; }
  // "" on success; curl's message for a network error, "HTTP 404" for an
  // error status, "aborted" after abort().
  const std::string& error() const { return error_; }
  // The reply body; requests from HttpClient::get() only.
  const std::string& body() const { return body_; }
  const std::string& url() const { return url_; }

  // Body bytes received so far, and the size the server announced.
  std::uint64_t bytesReceived() const { return bytesReceived_; }
  std::optional<std::uint64_t> contentLength() const { return contentLength_; }
  // Connections opened for this request: 0 when it reused one.
  long newConnections() const { return newConnections_; }

  // Ends a pending request now: state Aborted, and a download leaves no file
  // at its path. A finished request stays as it is.
  void abort();

 private:
  friend class HttpClient;
  struct Transfer;

  HttpRequest(HttpClient* client, std::string url, std::optional<std::filesystem::path> file);
  void finish(HttpState state, std::string error);
  // A download that did not succeed removes what it wrote and the file it
  // would have replaced: an error page or half a file is never content.
  void removeFiles();
  // A failed download leaves the file it would have replaced as it was.
  bool keepOlder_ = false;

  HttpClient* client_;
  std::string url_;
  std::optional<std::filesystem::path> file_;
  HttpState state_ = HttpState::Pending;
  long status_ = 0;
  std::string error_;
  std::string body_;
  std::uint64_t bytesReceived_ = 0;
  std::optional<std::uint64_t> contentLength_;
  long newConnections_ = 0;
  // The curl side while the request is pending.
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace ovrenta
