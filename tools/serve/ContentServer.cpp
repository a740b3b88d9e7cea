#include "serve/ContentServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "serve/BodySource.h"
#include "serve/ServedPath.h"

namespace ovrenta {

namespace {

// Replies are streamed in pieces of this size, so a large file never sits in memory.
constexpr std::size_t kChunkBytes = 64 * 1024;
// What a stalled reply sends before it stops: enough for a client to see the reply begin.
constexpr std::size_t kBytesBeforeStall = 16;
// Short, because httplib lets an idle kept-alive connection hold stop() this
// long; long enough for a client's consecutive requests to share a connection.
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 1000;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string contentType(const std::filesystem::path& file) {
  const auto extension = file.extension().string();
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".php" || extension == ".txt") return "text/plain";
  return "application/octet-stream";
}

std::string describeFault(const FaultRule& rule) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (rule.status) add("status " + std::to_string(*rule.status));
  if (rule.body) add("body of " + std::to_string(rule.body->size()) + " bytes");
  if (rule.delayMs > 0) add("delay " + std::to_string(rule.delayMs) + " ms");
  if (rule.stallMs > 0) add("stall " + std::to_string(rule.stallMs) + " ms");
  if (rule.cutAfterBytes >= 0) add("cut after " + std::to_string(rule.cutAfterBytes) + " bytes");
  return text.empty() ? "no change" : text;
}

}  // namespace

struct ContentServer::State {
  std::filesystem::path root;
  std::filesystem::path canonicalRoot;
  std::string host;
  int port = 0;
  httplib::Server server;
  std::thread thread;

  mutable std::mutex mutex;  // guards everything below
  std::vector<FaultRule> rules;
  std::optional<std::filesystem::path> faultsFile;
  std::optional<std::filesystem::file_time_type> faultsTime;
  std::uintmax_t faultsSize = 0;
  std::vector<std::string> lines;
  std::unique_ptr<std::FILE, FileCloser> log;
  std::function<void(std::string_view)> notice;

  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;

  // False when the server is stopping, so a stalled reply ends at once.
  bool waitUnlessStopping(int milliseconds) {
    std::unique_lock lock(stopMutex);
    return !stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return stopping; });
  }

  // With the mutex held.
  void report(const std::string& text) {
    if (notice) notice(text);
  }

  // With the mutex held.
  void refreshFaultsFile() {
    if (!faultsFile) return;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(*faultsFile, error);
    const auto size = error ? 0 : std::filesystem::file_size(*faultsFile, error);
    if (error) {
      if (faultsTime) {  // the file went away: no faults any more
        rules.clear();
        faultsTime.reset();
      }
      return;
    }
    if (faultsTime && *faultsTime == time && faultsSize == size) return;
    faultsTime = time;
    faultsSize = size;
    auto parsed = readFaultRules(*faultsFile);
    if (!parsed) {
      report("faults not changed: " + parsed.error().message);
      return;
    }
    rules = std::move(*parsed);
  }

  // With the mutex held. The first rule that matches and has uses left.
  std::optional<FaultRule> takeFault(std::string_view path) {
    refreshFaultsFile();
    for (auto& rule : rules) {
      if (rule.times == 0 || !rule.matches(path)) continue;
      if (rule.times > 0) --rule.times;
      return rule;
    }
    return std::nullopt;
  }

  void record(std::string line) {
    std::lock_guard lock(mutex);
    if (log) {
      std::fputs((line + "\n").c_str(), log.get());
      std::fflush(log.get());
    }
    lines.push_back(std::move(line));
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    const bool head = request.method == "HEAD";
    const std::string& target = request.target;
    const auto encodedPath = std::string_view(target).substr(0, target.find('?'));
    auto served = resolveServedPath(canonicalRoot, encodedPath);

    std::optional<FaultRule> fault;
    std::shared_ptr<BodySource> body;
    int status = 200;
    std::string type = "text/plain";
    if (request.method != "GET" && !head) {
      status = 405;
      body = BodySource::ofText("method not allowed\n");
      response.set_header("Allow", "GET, HEAD");
    } else if (!served) {
      const bool malformed = served.error() == PathRefusal::Malformed;
      status = malformed ? 400 : 403;
      body = BodySource::ofText(malformed ? "bad request\n" : "forbidden\n");
    } else {
      {
        std::lock_guard lock(mutex);
        fault = takeFault(served->urlPath);
      }
      if (fault && fault->body) {
        body = BodySource::ofText(*fault->body);
      } else if ((body = BodySource::ofFile(served->file))) {
        type = contentType(served->file);
      } else {
        status = 404;
        body = BodySource::ofText(fault && fault->status ? "" : "not found\n");
      }
      if (fault && fault->status) status = *fault->status;
    }

    const std::size_t size = body->size();
    std::size_t limit = size;
    if (fault && fault->cutAfterBytes >= 0) {
      limit = std::min(size, static_cast<std::size_t>(fault->cutAfterBytes));
    }
    record(request.method + " " + target + " " + std::to_string(status) + " " +
           std::to_string(head ? 0 : limit));
    if (fault) {
      std::lock_guard lock(mutex);
      report("fault: " + request.method + " " + target + ": " + describeFault(*fault));
    }

    const int delayMs = fault ? fault->delayMs : 0;
    int stallMs = fault ? fault->stallMs : 0;
    if (size == 0) {
      // Nothing to stall in; hold the reply back instead.
      if (stallMs > 0 && !waitUnlessStopping(stallMs)) return;
      stallMs = 0;
    }
    if (delayMs > 0 && !waitUnlessStopping(delayMs)) {
      response.status = 503;
      return;
    }
    response.status = status;
    auto stalled = std::make_shared<bool>(stallMs == 0);
    response.set_content_provider(
        size, type,
        [this, body, limit, stallMs, stalled](std::size_t offset, std::size_t length,
                                              httplib::DataSink& sink) {
          if (offset >= limit) return false;  // closes the connection mid-body
          std::size_t chunk = std::min({length, kChunkBytes, limit - offset});
          if (!*stalled) chunk = std::min(chunk, kBytesBeforeStall);
          std::string buffer(chunk, '\0');
          if (!body->read(offset, buffer) || !sink.write(buffer.data(), buffer.size())) {
            return false;
          }
          if (!*stalled) {
            *stalled = true;
            return waitUnlessStopping(stallMs);
          }
          return true;
        });
  }
};

ContentServer::ContentServer(std::filesystem::path root, std::string host)
    : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
  state_->host = std::move(host);
  auto handler = [state = state_.get()](const httplib::Request& request,
                                        httplib::Response& response) {
    state->handle(request, response);
  };
  // httplib matches against the decoded path, which may hold any byte.
  const std::string everything = R"([\s\S]*)";
  state_->server.Get(everything, handler);
  state_->server.Post(everything, handler);
  state_->server.Put(everything, handler);
  state_->server.Delete(everything, handler);
  state_->server.Patch(everything, handler);
  // httplib's default SO_REUSEPORT would let a second server share a busy
  // port, and requests would land on either; SO_REUSEADDR alone still allows a
  // quick restart on the same port.
  state_->server.set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Headers and body go out in separate writes; without this a small reply
  // waits for the client's delayed acknowledgement of the headers.
  state_->server.set_tcp_nodelay(true);
  state_->server.set_keep_alive_timeout(kKeepAliveSeconds);
  state_->server.set_keep_alive_max_count(kKeepAliveRequests);
}

ContentServer::~ContentServer() {
  stop();
}

Result<int> ContentServer::start(int port) {
  if (state_->thread.joinable()) {
    return fail("content server already started");
  }
  std::error_code error;
  state_->canonicalRoot = std::filesystem::canonical(state_->root, error);
  if (error || !std::filesystem::is_directory(state_->canonicalRoot, error)) {
    return fail(state_->root.string() + ": not a folder");
  }
  const int bound = port == 0 ? state_->server.bind_to_any_port(state_->host)
                              : (state_->server.bind_to_port(state_->host, port) ? port : -1);
  if (bound <= 0) {
    return fail("cannot listen on " + state_->host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)");
  }
  state_->port = bound;
  state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
  // stop() only reaches a server that has entered its accept loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state_->server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("content server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

void ContentServer::stop() {
  {
    std::lock_guard lock(state_->stopMutex);
    state_->stopping = true;
  }
  state_->stopSignal.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

int ContentServer::port() const {
  return state_->port;
}

std::string ContentServer::rootUrl() const {
  const bool ipv6 = state_->host.find(':') != std::string::npos;
  const auto host = ipv6 ? "[" + state_->host + "]" : state_->host;
  return "http://" + host + ":" + std::to_string(state_->port) + "/";
}

void ContentServer::setFaults(std::vector<FaultRule> rules) {
  std::lock_guard lock(state_->mutex);
  state_->faultsFile.reset();
  state_->rules = std::move(rules);
}

void ContentServer::watchFaultsFile(std::filesystem::path file) {
  std::lock_guard lock(state_->mutex);
  state_->faultsFile = std::move(file);
  state_->faultsTime.reset();
  state_->rules.clear();
  state_->refreshFaultsFile();
}

Result<void> ContentServer::openRequestLog(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> log(std::fopen(file.c_str(), "a"));
  if (!log) {
    return fail(file.string() + ": cannot open for writing");
  }
  std::lock_guard lock(state_->mutex);
  state_->log = std::move(log);
  return {};
}

void ContentServer::setNoticeHandler(std::function<void(std::string_view)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->notice = std::move(handler);
}

std::vector<std::string> ContentServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

}  // namespace ovrenta
