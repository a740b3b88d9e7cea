// ovrenta-serve against nginx in the same run, on the same files, with the
// same load: 200 keep-alive clients, each asking for 4 KB files one after
// another, from a load generator in this process.
//
//   bench_serve [SECONDS] [CLIENTS] [THREADS]
//
// The baseline is nginx tuned for static files: as many worker processes as
// ovrenta-serve has event loops, sendfile, no access log (ovrenta-serve runs
// without its request log file too), an open file cache, and keep-alive
// connections that are never retired. The rounds alternate between the
// servers and each server's best round is compared: requests per second as
// a ratio (goal at least 0.7) and the latency of a request (goal p99 under
// 20 ms).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
// Requests wrap around modulo this count, and the names f000.bin to f099.bin made in main must
// match it. The set also stays well under the 1000 entries of nginx's open file cache.
constexpr int kFiles = 100;
// replyLength accepts this body length and no other, so the files written in main must have
// exactly this size.
constexpr std::size_t kFileBytes = 4096;

// The result of one load run against one server. All zero except possibly the errors when no reply
// completed in time.
struct Round {
  double requestsPerSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  long errors = 0;
};

// Returns a connected loopback socket that the caller closes, or -1. The socket stays blocking, so
// the load loop reads from it only after epoll has reported it ready.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // Without this, small requests could be held back to be merged with later data, and that delay
  // would be counted as server latency.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

// Tries 200 times with 20 ms between tries, so it gives up after about 4 s plus the time the
// probes take.
bool waitForPort(int port) {
  for (int i = 0; i < 200; ++i) {
    if (ovrenta::test::loopbackPortAnswers(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Starts a server with its output thrown away and its errors on ours.
pid_t spawn(std::vector<std::string> argv) {
  auto pid = ovrenta::test::spawnProcess(std::move(argv), {-1, "/dev/null"}, {2, {}});
  // A failed start becomes -1, which main tests for and end() ignores.
  return pid ? *pid : -1;
}

void end(pid_t pid) {
  // The guard matters: kill() with -1 signals every process the user may signal, and with 0 the
  // caller's own process group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// One client connection asking for file after file.
struct Client {
  int fd = -1;
  // Index of the file to ask for next; it is advanced when a request is sent, not when its reply
  // arrives.
  int next = 0;
  // Bytes of the reply to the one outstanding request, gathered over as many reads as it takes.
  std::string received;
  Clock::time_point sent;
};

// HTTP/1.1 keeps a connection open unless told otherwise, so no Connection header is needed for
// the client to go on using it.
std::string requestFor(int file) {
  char line[128];
  std::snprintf(line, sizeof line, "GET /files/f%03d.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                file);
  return line;
}

// The length of a whole reply at the start of `bytes`, 0 while it is incomplete,
// -1 for a reply that is not a 200 of the file.
long replyLength(const std::string& bytes) {
  const auto head = bytes.find("\r\n\r\n");
  if (head == std::string::npos) return 0;
  if (bytes.compare(0, 12, "HTTP/1.1 200") != 0) return -1;
  const char* length = strcasestr(bytes.c_str(), "\r\nContent-Length:");
  // The search runs over the body too, so a match beyond the end of the headers does not count.
  if (!length || length > bytes.c_str() + head) return -1;
  // 17 is the length of the searched text, line break and colon included; atol skips the blank
  // after it.
  const long body = std::atol(length + 17);
  if (body != static_cast<long>(kFileBytes)) return -1;
  // With the blank line at offset 150, the whole reply is 154 + 4096 = 4250 bytes; 4000 bytes
  // received so far give 0, and the caller reads on.
  const long whole = static_cast<long>(head + 4) + body;
  return static_cast<long>(bytes.size()) >= whole ? whole : 0;
}

// Runs `clients` connections on `threads` event loops for `seconds`.
Round load(int port, int clients, int threads, double seconds) {
  // One list for each thread, so latencies are recorded without a lock and merged after the joins.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(threads));
  std::atomic<long> errors{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  // Written once before `go` is set and read by the workers after they see `go`; that order makes
  // the plain variable visible to them without a race.
  Clock::time_point start;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // The first threads take the remainder: 10 clients on 4 threads become 3, 3, 2 and 2.
      const int mine = clients / threads + (t < clients % threads ? 1 : 0);
      const int poll = ::epoll_create1(EPOLL_CLOEXEC);
      // epoll keeps pointers to these elements, so the vector must not grow or move once they are
      // registered.
      std::vector<Client> open(static_cast<std::size_t>(mine));
      for (int i = 0; i < mine; ++i) {
        open[i].fd = connectTo(port);
        // Spreads the starting files: client 0 of thread 1 starts at file 37, so the connections
        // do not all ask for the same one.
        open[i].next = (t * 37 + i) % kFiles;
        epoll_event event{EPOLLIN, {.ptr = &open[i]}};
        ::epoll_ctl(poll, EPOLL_CTL_ADD, open[i].fd, &event);
      }
      while (!go.load()) std::this_thread::yield();
      const auto until = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
      // Starts the next request and its clock; true only if the kernel took the whole request in
      // one call.
      auto send = [](Client& client) {
        const auto request = requestFor(client.next);
        client.next = (client.next + 1) % kFiles;
        client.received.clear();
        client.sent = Clock::now();
        return ::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(request.size());
      };
      for (auto& client : open) {
        // A connection that was never made counts as one error here and takes no further part in
        // the round.
        if (client.fd < 0 || !send(client)) ++errors;
      }
      std::vector<double>& times = latencies[static_cast<std::size_t>(t)];
      epoll_event events[256];
      char buffer[65536];
      while (Clock::now() < until) {
        // The 10 ms limit lets the loop notice the deadline even when no reply comes.
        const int ready = ::epoll_wait(poll, events, 256, 10);
        for (int e = 0; e < ready; ++e) {
          auto& client = *static_cast<Client*>(events[e].data.ptr);
          const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
          // Zero means the server closed the connection. It must leave the epoll set, or it would
          // be reported as ready again and again; the descriptor itself is closed after the loop.
          if (got <= 0) {
            ++errors;
            ::epoll_ctl(poll, EPOLL_CTL_DEL, client.fd, nullptr);
            continue;
          }
          client.received.append(buffer, static_cast<std::size_t>(got));
          const long whole = replyLength(client.received);
          if (whole == 0) continue;
          const auto now = Clock::now();
          if (whole < 0) {
            ++errors;
          } else if (now < until) {
            times.push_back(std::chrono::duration<double, std::milli>(now - client.sent).count());
          }
          // Each connection has one request under way at a time, so a slower server is also asked
          // less often.
          if (!send(client)) ++errors;
        }
      }
      for (auto& client : open) {
        if (client.fd >= 0) ::close(client.fd);
      }
      ::close(poll);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connections made
  start = Clock::now();
  go = true;
  for (auto& worker : workers) worker.join();
  std::vector<double> all;
  for (auto& times : latencies) all.insert(all.end(), times.begin(), times.end());
  std::sort(all.begin(), all.end());
  Round round;
  round.errors = errors;
  if (all.empty()) return round;
  // Replies that arrive after the deadline are left out, so dividing by the nominal duration is
  // right.
  round.requestsPerSecond = static_cast<double>(all.size()) / seconds;
  round.p50Ms = all[all.size() / 2];
  // With 1000 latencies this takes index 990 of the sorted list, and the median above takes index
  // 500.
  round.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return round;
}

bool writeNginxConfig(const std::filesystem::path& folder, const std::filesystem::path& root,
                      int port, int workers) {
  std::filesystem::create_directories(folder / "temp");
  std::ofstream out(folder / "nginx.conf");
  if (::geteuid() == 0) out << "user root;\n";  // the tree is readable by its owner only
  out << "worker_processes " << workers << ";\n"
      << "error_log " << (folder / "error.log").string() << ";\n"
      << "pid " << (folder / "nginx.pid").string() << ";\n"
      << "events { worker_connections 4096; }\n"
      << "http {\n"
      << "  access_log off;\n"
      << "  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
      << "  keepalive_timeout 75s;\n  keepalive_requests 100000000;\n"
      << "  open_file_cache max=1000 inactive=60s;\n"
      << "  default_type application/octet-stream;\n";
  // nginx's built-in temporary paths may not be writable for an ordinary user, so each is placed
  // in the benchmark's own folder.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    out << "  " << kind << "_temp_path " << (folder / "temp" / kind).string() << ";\n";
  }
  out << "  server {\n"
      << "    listen 127.0.0.1:" << port << " backlog=4096;\n"
      << "    root " << root.string() << ";\n"
      << "  }\n}\n";
  return static_cast<bool>(out);
}

void print(const char* name, const Round& round) {
  std::printf("  %-14s %9.0f requests/s   p50 %6.2f ms   p99 %6.2f ms   errors %ld\n", name,
              round.requestsPerSecond, round.p50Ms, round.p99Ms, round.errors);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const int generators = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1.
  // Both servers get this same number.
  const int loops = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  ::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Each client needs a descriptor here, and the servers started below inherit the limit. It is
  // raised towards 8192 but never above the hard limit: soft 1024 with hard 4096 becomes 4096.
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
  ::setrlimit(RLIMIT_NOFILE, &files);

  ovrenta::test::TempDir dir("bench-serve");
  const auto root = dir / "root";
  std::filesystem::create_directories(root / "files");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    std::ofstream(root / "files" / name, std::ios::binary)
        << std::string(kFileBytes, static_cast<char>('a' + i % 26));
  }

  const int ourPort = ovrenta::test::freeLoopbackPort();
  const pid_t ours =
      spawn({ovrenta::test::ServerProcess::program().string(), root.string(), "--port",
             std::to_string(ourPort), "--threads", std::to_string(loops)});
  const int nginxPort = ovrenta::test::freeLoopbackPort();
  pid_t nginx = -1;
  if (writeNginxConfig(dir / "nginx", root, nginxPort, loops)) {
    // "daemon off;" keeps nginx in the foreground, so the pid held here is the master process that
    // end() must stop.
    nginx = spawn({"nginx", "-p", (dir / "nginx").string(), "-c",
                   (dir / "nginx" / "nginx.conf").string(), "-g", "daemon off;"});
  }
  const bool ready = ours > 0 && nginx > 0 && waitForPort(ourPort) && waitForPort(nginxPort);
  if (!ready) {
    std::fprintf(stderr, "bench_serve: a server did not start (is nginx installed?)\n");
    end(ours);
    end(nginx);
    return 1;
  }

  std::printf("%d keep-alive clients, 4 KB files, %d server loops/workers, %.1f s a round\n",
              clients, loops, seconds);
  std::optional<Round> bestOurs, bestNginx;
  auto keep = [](std::optional<Round>& best, const Round& round) {
    // The first round is always kept, so both optionals hold a value after the loop.
    if (!best || round.requestsPerSecond > best->requestsPerSecond) best = round;
  };
  for (int r = 0; r < 3; ++r) {
    const Round a = load(ourPort, clients, generators, seconds);
    print("ovrenta-serve", a);
    const Round b = load(nginxPort, clients, generators, seconds);
    print("nginx", b);
    keep(bestOurs, a);
    keep(bestNginx, b);
  }
  end(ours);
  end(nginx);

  const double ratio = bestNginx->requestsPerSecond > 0
                           ? bestOurs->requestsPerSecond / bestNginx->requestsPerSecond
                           : 0;
  std::printf("best rounds:\n");
  print("ovrenta-serve", *bestOurs);
  print("nginx", *bestNginx);
  std::printf("requests/s ratio %.2f (goal >= 0.70: %s), p99 %.2f ms (goal < 20 ms: %s)\n",
              ratio, ratio >= 0.7 ? "met" : "NOT met", bestOurs->p99Ms,
              bestOurs->p99Ms < 20 ? "met" : "NOT met");
  // The exit status reflects errors in the two best rounds; a missed goal is printed but does not
  // fail the run.
  return bestOurs->errors == 0 && bestNginx->errors == 0 ? 0 : 1;
}
