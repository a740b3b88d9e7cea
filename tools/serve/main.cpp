// ovrenta-serve: serves a published content-server tree on loopback, with a
// request log and fault injection for tests.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "serve/ContentServer.h"

namespace {

// Gives the process exit code: 0 after help or a shutdown by signal, 1 when the log file or the
// server cannot be opened or started, 2 for a bad command line.
int run(int argc, char** argv) {
  CLI::App app{"Serves a content-server tree over HTTP, files by path, query strings ignored.",
               "ovrenta-serve"};
  std::string root;
  int port = 0;
  std::string host = "127.0.0.1";
  std::string logFile;
  std::string faultsFile;
  ovrenta::ServeLimits limits;
  // Nothing in this process reads the request lines back: the log file keeps them.
  limits.keptRequests = 0;
  // The check runs inside parse, so a DIR that is missing or is not a directory ends with code 2
  // before any server exists.
  app.add_option("DIR", root, "the tree to serve")->required()->check(CLI::ExistingDirectory);
  app.add_option("--port", port, "port to listen on; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--host", host, "address to listen on")->capture_default_str();
  app.add_option("--log", logFile, "append one line per request to this file");
  app.add_option("--faults", faultsFile,
                 "JSON fault rules, re-read whenever the file's modification time changes");
  app.add_option("--threads", limits.threads, "event loops serving connections; 0: one a core, at most four")
      ->capture_default_str()
      ->check(CLI::Range(0, 64));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to come first, or --help would end as
    // a usage error.
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << "ovrenta-serve: " << error.what() << "\nRun ovrenta-serve --help for usage.\n";
    return 2;
  }

  // Signals are taken by sigwait below; block them before any thread starts so
  // that the server's threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a closed socket or pipe then fails with EPIPE instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  ovrenta::ContentServer server(root, host, limits);
  server.setNoticeHandler([](std::string_view text) {
    // A string_view need not end in NUL, so the precision bounds the read.
    std::fprintf(stderr, "ovrenta-serve: %.*s\n", static_cast<int>(text.size()), text.data());
  });
  // Log and faults are set up before start, so that even the first request meets both.
  if (!logFile.empty()) {
    if (auto opened = server.openRequestLog(logFile); !opened) {
      std::cerr << "ovrenta-serve: " << opened.error().message << "\n";
      return 1;
    }
  }
  if (!faultsFile.empty()) {
    server.watchFaultsFile(faultsFile);
  }
  auto started = server.start(port);
  if (!started) {
    std::cerr << "ovrenta-serve: " << started.error().message << "\n";
    return 1;
  }
  // Printed only after start, since with --port 0 the port is not known earlier.
  std::printf("listening on %s\n", server.rootUrl().c_str());
  // Into a pipe stdout is fully buffered; unflushed, a parent waiting for this line would not see
  // it while the server runs.
  std::fflush(stdout);

  int signal = 0;
  // Blocks this thread until SIGTERM or SIGINT arrives; either one leads to the same orderly stop.
  sigwait(&signals, &signal);
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "ovrenta-serve: " << error.what() << "\n";
    return 1;
  }
}
