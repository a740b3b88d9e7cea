/*
 * Writes an nginx configuration around the project's own server block, starts nginx on it and
 * polls until its port answers. A start that fails is tried again with another port. pid_ is the
 * state that start and stop share: it holds the running child, and -1 means there is nothing to
 * stop. The logs are plain files in the prefix folder, so they can still be read after nginx has
 * stopped.
 */
#include "NginxProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/RunProcess.h"

namespace ovrenta::test {

namespace {

// A file that cannot be opened reads as empty. start() relies on this: a missing configuration
// then fails its check for the two directives.
std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes the first match only and returns the text as it was when there is none, so callers have
// to check beforehand.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool NginxProcess::installed() {
  return ::access(kProgram, X_OK) == 0;
}

NginxProcess::~NginxProcess() {
  stop();
}

Result<void> NginxProcess::start(const std::filesystem::path& root) {
  const auto source = std::filesystem::path(OVRENTA_SOURCE_DIR) / "docs" / "nginx" / "ovrenta.conf";
  const std::string block = readWhole(source);
  // Without this check a reworded block would pass through replaced() untouched, and nginx would
  // keep the deployment's port or folder.
  if (block.find("listen 80;") == std::string::npos ||
      block.find("root /srv/ovrenta/tree;") == std::string::npos) {
    return fail(source.string() + ": no 'listen 80;' and 'root /srv/ovrenta/tree;' to replace");
  }
  const auto& p = prefix_.path();
  for (const char* folder : {"conf", "logs", "tmp"})
    std::filesystem::create_directories(p / folder);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // nginx may lose a free port to another program before it binds it, hence the retries.
    port_ = freeLoopbackPort();
    {
      // Both streams live in this inner block, so the files are flushed and closed before nginx
      // reads them.
      std::ofstream server(p / "conf" / "server.conf");
      server << replaced(
          replaced(block, "listen 80;", "listen 127.0.0.1:" + std::to_string(port_) + ";"),
          "root /srv/ovrenta/tree;", "root " + root.string() + ";");
      // The rest is what Debian's /etc/nginx/nginx.conf gives a site, with every path in the
      // prefix: nothing needs root.
      std::ofstream main(p / "conf" / "nginx.conf");
      // Without a daemon or a master process the spawned process is the server itself, so pid_ is
      // the right one to signal and wait for.
      main << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << (p / "logs" / "nginx.pid").string() << ";\n"
           << "error_log " << (p / "logs" / "error.log").string() << " notice;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n  include /etc/nginx/mime.types;\n  sendfile on;\n"
           << "  access_log " << (p / "logs" / "access.log").string() << ";\n";
      // Each of these has a folder built into nginx as its default; all five are named to keep
      // them in the prefix.
      for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        main << "  " << kind << "_temp_path " << (p / "tmp" / kind).string() << ";\n";
      }
      main << "  include server.conf;\n}\n";
    }
    // -c is taken relative to -p, and -e sets the log for messages that come before the
    // configuration is read.
    std::vector<std::string> argv = {kProgram,
                                     "-p",
                                     p.string() + "/",
                                     "-c",
                                     "conf/nginx.conf",
                                     "-e",
                                     (p / "logs" / "error.log").string()};
    const auto output = p / "logs" / "output.log";
    auto spawned = spawnProcess(argv, {-1, output}, {1, {}});
    if (!spawned) {
      pid_ = -1;
      return fail(spawned.error().message);
    }
    pid_ = *spawned;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // This call also reaps the child. Its number may then be reused, so pid_ is cleared before
      // stop() could signal it.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      if (loopbackPortAnswers(port_)) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends an nginx that ran for ten seconds without answering; after an early exit it does
    // nothing.
    stop();
  }
  return fail("nginx did not start: " + errorLog() + readWhole(p / "logs" / "output.log"));
}

void NginxProcess::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Zero means the child still runs. Its exit, or an error, ends the loop; after five seconds it
  // is killed and reaped.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string NginxProcess::accessLog() const {
  return readWhole(prefix_.path() / "logs" / "access.log");
}

std::string NginxProcess::errorLog() const {
  return readWhole(prefix_.path() / "logs" / "error.log");
}

}  // namespace ovrenta::test
