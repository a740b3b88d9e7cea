#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/system/Error.h"
#include "support/TempDir.h"

namespace ovrenta::test {

// Debian's nginx serving a folder on loopback with the server block of docs/nginx/ovrenta.conf,
// run by whoever runs the tests: its prefix (configuration, logs, temporary files) is a folder
// of its own, it stays in the foreground as one process, and it is stopped with the test.
class NginxProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";
  static bool installed();

  NginxProcess() = default;
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // Serves `root` on a free loopback port; waits until it answers.
  Result<void> start(const std::filesystem::path& root);
  void stop();

  int port() const { return port_; }
  std::string rootUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The access log so far, one request a line.
  std::string accessLog() const;
  std::string errorLog() const;

 private:
  TempDir prefix_{"nginx"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace ovrenta::test
