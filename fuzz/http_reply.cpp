// Arbitrary bytes as the whole reply of a server, through the viewer's HTTP
// client: the first byte picks a download to a file or a body in memory.
// Whatever comes back, the request ends; a success has status 200 and, for a
// download, the file holds every byte received, within the size limit; a
// failure says why and leaves no file, not even a part.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"

namespace {

// Answers every connection with the reply of the current input, then closes it.
class ReplyServer {
 public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }
  void setReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

 private:
  void serve() {
    while (true) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The request head, or whatever comes within a moment.
      std::string head;
      char buffer[4096];
      pollfd ready{client, POLLIN, 0};
      while (head.find("\r\n\r\n") == std::string::npos && ::poll(&ready, 1, 200) > 0) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        reply = reply_;
      }
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string reply_;
};

ovrenta::fuzz::Seeds seeds() {
  return {
      std::string("\x01") + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
      std::string("\x00", 1) + "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n42\n",
      std::string("\x01") + "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nnot found\n",
      std::string("\x01") +
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      std::string("\x01") + "HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n",
      std::string("\x01") + "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/9\r\n"
                            "Content-Length: 2\r\n\r\nab",
      std::string("\x00", 1) + "HTTP/1.1 204 No Content\r\n\r\n",
      std::string("\x01") + "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short",
  };
}

}  // namespace

OVRENTA_FUZZ_SEEDS(seeds())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReplyServer server;
  static const auto folder = ovrenta::fuzz::scratchFile("http");
  static ovrenta::HttpClient client(
      {.connectTimeoutSeconds = 2, .stallTimeoutSeconds = 2, .requestTimeoutSeconds = 5});
  // A limit inside the sizes the fuzzer makes, so refusing an oversized reply is fuzzed too.
  constexpr std::uint64_t kLimit = 1024;
  if (size == 0) return 0;
  const bool toFile = data[0] & 1;
  server.setReply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/db/file.bin";
  const auto file = folder / "file.bin";
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  auto request = toFile ? client.download(url, file, kLimit) : client.get(url);
  for (int i = 0; i < 1000 && !request->done(); ++i) {
    client.wait(10);
    client.pump();
  }
  if (!request->done()) std::abort();  // hung
  if (request->succeeded()) {
    if (request->status() != 200) std::abort();
    if (toFile && (std::filesystem::file_size(file, error) != request->bytesReceived() ||
                   request->bytesReceived() > kLimit)) {
      std::abort();
    }
  } else {
    if (request->error().empty()) std::abort();
    if (toFile && (std::filesystem::exists(file) ||
                   std::filesystem::exists(file.string() + ".part"))) {
      std::abort();
    }
  }
  return 0;
}
