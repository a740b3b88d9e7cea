/*
 * Ends a request and cleans up after it. The destructor and abort detach the transfer from the
 * client first, then finish records the outcome and removes a failed download's files.
 */
#include "platform/net/HttpRequest.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/net/CurlHandles.h"
#include "platform/net/HttpClient.h"

namespace ovrenta {

HttpRequest::HttpRequest(HttpClient* client, std::string url,
                         std::optional<std::filesystem::path> file)
    : client_(client), url_(std::move(url)), file_(std::move(file)) {}

HttpRequest::~HttpRequest() {
  abort();
}

void HttpRequest::abort() {
  if (done()) return;
  // Releasing closes the partial file and drops the client's raw pointer to this request before
  // finish deletes anything.
  if (client_ != nullptr && transfer_) client_->release(*this);
  transfer_.reset();
  finish(HttpState::Aborted, "aborted");
}

void HttpRequest::finish(HttpState state, std::string error) {
  state_ = state;
  error_ = std::move(error);
  // The error is stored first because removeFiles appends to it.
  if (state != HttpState::Succeeded && file_) removeFiles();
}

void HttpRequest::removeFiles() {
  std::filesystem::path part = *file_;
  part += ".part";
  std::vector<std::filesystem::path> paths{part};
  if (!keepOlder_) paths.push_back(*file_);
  for (const auto& path : paths) {
    // With an error code, remove does not throw, and a file that is already missing is no error.
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) error_ += "; " + path.string() + " could not be removed: " + error.message();
  }
}

}  // namespace ovrenta
