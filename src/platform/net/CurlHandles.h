#pragma once

// Internal to the net library: the curl owners that HttpClient and
// HttpRequest share.

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"

namespace ovrenta {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Holds curl's global state for as long as a client lives; curl counts the
// init and cleanup calls itself, so several clients may live at once.
class CurlGlobal {
 public:
  CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobal() {
    if (ok_) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Declared in the order of destruction that curl wants: the multi handle,
// with its connections, before the global state.
struct HttpClient::Handles {
  CurlGlobal global;
  std::unique_ptr<curl_slist, HeaderListCleanup> headers;
  std::unique_ptr<CURLM, MultiCleanup> multi;
};

struct HttpRequest::Transfer {
  EasyHandle easy;
  std::filesystem::path partFile;
  std::unique_ptr<std::FILE, FileClose> out;
  std::uint64_t maxBytes = 0;
  // Set by the write callback when it refuses data, to explain curl's
  // generic "write error".
  std::string writeError;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

}  // namespace ovrenta
