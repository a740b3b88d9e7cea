#pragma once

#include <chrono>
#include <map>
#include <string>

namespace ovrenta::test {

// What came back on one connection, read until the server closed it or the
// read time-out passed.
struct RawReply {
  bool connected = false;
  bool timedOut = false;
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // everything after the headers

  // The announced Content-Length, or -1.
  long long contentLength() const;
};

// Sends `method target` byte for byte (no normalisation, no encoding), so
// tests can send the hostile paths a real client would tidy up. `headers` are
// added as given, each line ending in "\r\n" ("Range: bytes=0-9\r\n").
RawReply rawRequest(int port, const std::string& target, const std::string& method = "GET",
                    std::chrono::milliseconds readTimeout = std::chrono::seconds(10),
                    const std::string& headers = "");

}  // namespace ovrenta::test
