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

// A connection to the loopback port, closed with the object.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends the bytes as they are; false when they could not all go.
  bool send(const std::string& bytes);
  // Reads until the server closes the connection or the time-out passes.
  RawReply read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until `bytes` have come (headers included), the server closes the
  // connection or the time-out passes; the rest stays unread.
  RawReply readSome(std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::string receive(std::size_t most, std::chrono::milliseconds timeout, bool& timedOut);

  int fd_ = -1;
};

}  // namespace ovrenta::test
