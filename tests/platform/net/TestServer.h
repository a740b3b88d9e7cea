#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrenta {

// Holds server handlers back until the test lets them go on.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // The cap only keeps a forgotten gate from hanging the server's shutdown.
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// An HTTP server on a free loopback port, answering from its own threads
// while the test pumps the client on the test's thread.
class TestServer {
 public:
  TestServer() : TestServer(std::make_unique<httplib::Server>()) {}
  // Takes another kind of server, such as an httplib::SSLServer.
  explicit TestServer(std::unique_ptr<httplib::Server> owned)
      : owned_(std::move(owned)), server(*owned_) {}
  ~TestServer() {
    gate.open();
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Call once the handlers are set.
  bool start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    // The socket already listens, so requests queue until the loop accepts them.
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // A stop() that comes before the loop runs would be lost and leave the
    // loop blocked in accept for ever; return only once it runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return server.is_running();
  }

  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Remote ports of the requests received, in arrival order.
  std::vector<int> clientPorts() {
    std::lock_guard lock(mutex_);
    return ports_;
  }
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    ports_.push_back(request.remote_port);
  }

  // Before `server`, which refers to it.
 private:
  std::unique_ptr<httplib::Server> owned_;

 public:
  httplib::Server& server;
  Gate gate;

 private:
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> ports_;
};

}  // namespace ovrenta
