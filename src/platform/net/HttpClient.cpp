#include "platform/net/HttpClient.h"

#include <fcntl.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/net/CurlHandles.h"
#include "platform/store/Files.h"
#include "platform/system/ThreadPlacement.h"

namespace ovrenta {

namespace {

std::string systemError(const std::filesystem::path& path, std::string_view what) {
  return path.string() + ": " + std::string(what) + ": " + std::strerror(errno);
}

std::string overLimit(std::uint64_t maxBytes, bool toFile) {
  if (!toFile) return "reply body larger than " + std::to_string(maxBytes >> 20) + " MiB";
  return "reply larger than the limit of " + std::to_string(maxBytes) + " bytes";
}

}  // namespace

HttpSetUpAhead::HttpSetUpAhead() {
  try {
    thread_ = std::thread([this] { global_ = std::make_unique<CurlGlobal>(); });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the first request sets the library up
  }
  keepOffCallersProcessor(thread_);
}

HttpSetUpAhead::~HttpSetUpAhead() {
  if (thread_.joinable()) thread_.join();
}

HttpClient::HttpClient(HttpOptions options) : options_(options) {}

bool HttpClient::setUp() {
  // The library (and the TLS configuration it reads) is set up by the first
  // request, unless an HttpSetUpAhead has done it meanwhile; curl's set-up is
  // thread-safe, so a request made while that runs waits for it.
  if (!handles_) {
    handles_ = std::make_unique<Handles>();
    if (!handles_->global.ok()) return false;
    // No request of ours sends a body, but curl must never wait for a
    // "100 Continue" from a server that does not send one.
    handles_->headers.reset(curl_slist_append(nullptr, "Expect:"));
    handles_->multi.reset(curl_multi_init());
  }
  return handles_->multi && handles_->headers;
}

HttpClient::~HttpClient() {
  while (!pending_.empty()) {
    HttpRequest* request = pending_.begin()->second;
    request->abort();
    request->client_ = nullptr;
  }
}

std::shared_ptr<HttpRequest> HttpClient::get(std::string url) {
  return start(std::move(url), std::nullopt, kMaxBodyBytes, OlderFile::Remove);
}

std::shared_ptr<HttpRequest> HttpClient::download(std::string url, std::filesystem::path file,
                                                  std::uint64_t maxBytes, OlderFile older) {
  return start(std::move(url), std::move(file), maxBytes, older);
}

std::shared_ptr<HttpRequest> HttpClient::start(std::string url,
                                               std::optional<std::filesystem::path> file,
                                               std::uint64_t maxBytes, OlderFile older) {
  std::shared_ptr<HttpRequest> request(new HttpRequest(this, std::move(url), std::move(file)));
  request->keepOlder_ = older == OlderFile::Keep;
  auto failNow = [&](std::string error) {
    request->transfer_.reset();
    request->finish(HttpState::Failed, std::move(error));
    return request;
  };
  if (!setUp()) return failNow("the HTTP library did not start");

  request->transfer_ = std::make_unique<HttpRequest::Transfer>();
  auto& transfer = *request->transfer_;
  transfer.maxBytes = maxBytes;
  if (request->file_) {
    const auto& target = *request->file_;
    if (target.has_parent_path()) {
      if (auto made = files::createDirectories(target.parent_path()); !made) {
        return failNow(made.error().message);
      }
    }
    transfer.partFile = target;
    transfer.partFile += ".part";
    transfer.out.reset(std::fopen(transfer.partFile.c_str(), "wb"));
    if (!transfer.out) return failNow(systemError(transfer.partFile, "cannot create"));
  }

  // A fresh handle for every transfer: the connections live in the multi
  // handle, and a reused one keeps parsing state that a hostile reply turns
  // against it (libcurl 7.88 folds a reply's first header line into a header
  // of the previous reply, freed by then).
  transfer.easy.reset(curl_easy_init());
  if (!transfer.easy) return failNow("cannot make a transfer handle");

  CURL* easy = transfer.easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, request->url_.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "ovrenta/" OVRENTA_VERSION);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options_.stallTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, options_.requestTimeoutSeconds);
  // Refuses a reply whose Content-Length is over the limit before its body;
  // the write callback holds the line for replies that announce no size.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  // Signals would reach the whole app; time-outs work without them.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  // Large reads: the transfer advances once per frame, so each pump should
  // take whatever the socket holds rather than 16 KB at a time.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpClient::receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());

  if (CURLMcode added = curl_multi_add_handle(handles_->multi.get(), easy); added != CURLM_OK) {
    return failNow(std::string("cannot start the transfer: ") + curl_multi_strerror(added));
  }
  pending_[easy] = request.get();
  return request;
}

std::size_t HttpClient::receive(char* data, std::size_t unit, std::size_t count, void* user) {
  auto& request = *static_cast<HttpRequest*>(user);
  std::size_t size = unit * count;
  auto& transfer = *request.transfer_;
  if (!request.contentLength_) {
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) request.contentLength_ = static_cast<std::uint64_t>(length);
  }
  if (request.bytesReceived_ + size > transfer.maxBytes) {
    transfer.writeError = overLimit(transfer.maxBytes, transfer.out != nullptr);
    return 0;
  }
  if (transfer.out) {
    if (std::fwrite(data, 1, size, transfer.out.get()) != size) {
      transfer.writeError = systemError(transfer.partFile, "write failed");
      return 0;
    }

  } else {
    request.body_.append(data, size);
  }
  request.bytesReceived_ += size;
  return size;
}

void HttpClient::pump() {
  if (pending_.empty()) return;
  int running = 0;
  curl_multi_perform(handles_->multi.get(), &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(handles_->multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto found = pending_.find(message->easy_handle);
    if (found == pending_.end()) continue;
    complete(*found->second, message->data.result);
  }
}

void HttpClient::wait(int maxMilliseconds) {
  if (pending_.empty()) return;
  curl_multi_poll(handles_->multi.get(), nullptr, 0, maxMilliseconds, nullptr);
}

void HttpClient::complete(HttpRequest& request, int curlCode) {
  auto& transfer = *request.transfer_;
  CURL* easy = transfer.easy.get();
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  request.status_ = status;
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  request.newConnections_ = connects;
  if (!request.contentLength_) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) request.contentLength_ = static_cast<std::uint64_t>(length);
  }

  std::string error;
  if (curlCode != CURLE_OK) {
    if (!transfer.writeError.empty()) {
      error = transfer.writeError;
    } else if (curlCode == CURLE_FILESIZE_EXCEEDED) {
      error = overLimit(transfer.maxBytes, request.file_.has_value());
    } else if (transfer.errorBuffer[0] != '\0') {
      error = transfer.errorBuffer;
    } else {
      error = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    }
  } else if (status != 200) {
    error = "HTTP " + std::to_string(status);
  } else if (request.file_) {
    // Whole before the rename, so a crash of the app leaves the old file or
    // the new one, never a part. Downloads are not synced to the disk: what
    // must outlive a power cut (version markers, settings) is written by
    // writeTextAtomic and the settings store, and a catalogue that does not
    // read back is fetched again.
    std::FILE* out = transfer.out.release();
    bool written = std::fflush(out) == 0;
    written = std::fclose(out) == 0 && written;
    if (!written) {
      error = systemError(transfer.partFile, "write failed");
    } else if (std::rename(transfer.partFile.c_str(), request.file_->c_str()) != 0) {
      error = systemError(*request.file_, "cannot replace the file");
    }
  }
  release(request);
  HttpState state = error.empty() ? HttpState::Succeeded : HttpState::Failed;
  request.finish(state, std::move(error));
}

void HttpClient::release(HttpRequest& request) {
  auto& transfer = *request.transfer_;
  curl_multi_remove_handle(handles_->multi.get(), transfer.easy.get());
  pending_.erase(transfer.easy.get());
  transfer.out.reset();
  request.transfer_.reset();
}

}  // namespace ovrenta
