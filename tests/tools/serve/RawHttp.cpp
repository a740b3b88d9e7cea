/*
 * A minimal HTTP client over plain sockets that sends request text unchanged and reports what came
 * back. rawRequest() opens a connection, sends one request and reads until the server closes;
 * receive() gathers the bytes against a deadline and parse() splits them into status, headers and
 * body. A failed connection leaves the descriptor at -1, which the sending and reading methods
 * check first.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace ovrenta::test {

// -1 means the header is absent, which keeps it apart from an announced length of 0.
long long RawReply::contentLength() const {
  auto found = headers.find("content-length");
  return found == headers.end() ? -1 : std::atoll(found->second.c_str());
}

namespace {

void parse(const std::string& raw, RawReply& reply) {
  const auto end = raw.find("\r\n\r\n");
  // Until the blank line after the headers has come, nothing is filled in: the status stays 0 and
  // the body empty even if part of the headers arrived.
  if (end == std::string::npos) {
    return;
  }
  const std::string head = raw.substr(0, end);
  reply.body = raw.substr(end + 4);
  std::size_t lineStart = 0;
  bool first = true;
  while (lineStart <= head.size()) {
    auto lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos) lineEnd = head.size();
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    if (first) {
      const auto space = line.find(' ');
      // For "HTTP/1.1 200 OK" the space is at index 8, so the number is read from index 9 and ends
      // at the next space, giving 200.
      reply.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
      first = false;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // A header that is repeated keeps its last value.
      reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    // After the last line this lands two past the end of the head, which ends the loop.
    lineStart = lineEnd + 2;
  }
}

}  // namespace

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
  // could end the test program. A partial write counts as failure and is not continued.
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::receive(std::size_t most, std::chrono::milliseconds timeout,
                                   bool& timedOut) {
  std::string raw;
  timedOut = false;
  if (fd_ < 0) return raw;
  // The deadline is set once, so a server that trickles bytes cannot stretch the time-out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (raw.size() < most) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd end{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&end, 1, static_cast<int>(left.count())) == 0) {
      timedOut = true;
      break;
    }
    char buffer[65536];
    // Capping the read at what is still wanted leaves the rest in the socket for a later call.
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, most - raw.size()), 0);
    if (got > 0) {
      raw.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return raw;
}

RawReply RawConnection::read(std::chrono::milliseconds timeout) {
  RawReply reply;
  reply.connected = fd_ >= 0;
  if (fd_ < 0) return reply;
  // npos is the largest size, so it serves as no limit.
  parse(receive(std::string::npos, timeout, reply.timedOut), reply);
  return reply;
}

RawReply RawConnection::readSome(std::size_t bytes, std::chrono::milliseconds timeout) {
  RawReply reply;
  reply.connected = fd_ >= 0;
  if (fd_ < 0) return reply;
  parse(receive(bytes, timeout, reply.timedOut), reply);
  return reply;
}

RawReply rawRequest(int port, const std::string& target, const std::string& method,
                    std::chrono::milliseconds readTimeout, const std::string& headers) {
  RawConnection connection(port);
  if (!connection.connected()) return {};
  // "Connection: close" asks the server to hang up after its reply, which is what read() waits
  // for; on a connection kept open it would run into the time-out.
  if (!connection.send(method + " " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n" +
                       headers + "\r\n")) {
    return {.connected = true};
  }
  return connection.read(readTimeout);
}

}  // namespace ovrenta::test
