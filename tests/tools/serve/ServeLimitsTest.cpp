// The content server under abuse: byte ranges, a request log that stays
// small, bodies and slow request heads refused, many clients at once, a
// notice handler that never returns.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "serve/ContentServer.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::rawRequest;

std::string numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

std::string getLine(const std::string& target, const std::string& more = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more;
}

class ServeAbuse : public ::testing::Test {
 protected:
  void serve(ovrenta::ServeLimits limits = {}) {
    std::filesystem::create_directories(temp / "root");
    std::ofstream(temp / "root" / "data.bin", std::ios::binary) << data;
    std::ofstream(temp / "root" / "version.php") << "42\n";
    server = std::make_unique<ContentServer>(temp / "root", "127.0.0.1", limits);
    auto started = server->start();
    ASSERT_TRUE(started) << started.error().message;
  }
  int port() const { return server->port(); }

  test::TempDir temp{"serve-limits"};
  const std::string data = numbered(1000);
  std::unique_ptr<ContentServer> server;
};

TEST_F(ServeAbuse, RangesGetTheirBytesOrA416) {
  serve();
  server->setFaults({FaultRule{.path = "/version.php", .status = 503}});
  struct Case {
    const char* target;
    const char* range;
    int status;
    std::string body;
    const char* contentRange;  // "" for none
  } cases[] = {
      {"/data.bin", "bytes=0-9", 206, data.substr(0, 10), "bytes 0-9/1000"},
      {"/data.bin", "bytes=990-", 206, data.substr(990), "bytes 990-999/1000"},
      {"/data.bin", "bytes=-7", 206, data.substr(993), "bytes 993-999/1000"},
      {"/data.bin", "bytes=-5000", 206, data, "bytes 0-999/1000"},
      {"/data.bin", "bytes=995-5000", 206, data.substr(995), "bytes 995-999/1000"},
      {"/data.bin", "bytes=10-10", 206, data.substr(10, 1), "bytes 10-10/1000"},
      {"/data.bin", "bytes=1000-", 416, "range not satisfiable\n", "bytes */1000"},
      {"/data.bin", "bytes=-0", 416, "range not satisfiable\n", "bytes */1000"},
      // What cannot be read as one range gets the whole body, never a part as 200.
      {"/data.bin", "bytes=9-3", 200, data, ""},
      {"/data.bin", "bytes=0-1,5-6", 200, data, ""},
      {"/data.bin", "items=0-9", 200, data, ""},
      {"/data.bin", "bytes=x-9", 200, data, ""},
      {"/data.bin", "bytes=99999999999999999999-", 200, data, ""},
      // Only a file's own 200 is cut into ranges.
      {"/missing.bin", "bytes=0-9", 404, "not found\n", ""},
      {"/version.php", "bytes=0-0", 503, "42\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.range);
    const auto reply =
        rawRequest(port(), c.target, "GET", 10s, std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(reply.body == c.body) << reply.body.size() << " bytes";
    EXPECT_EQ(reply.contentLength(), static_cast<long long>(c.body.size()));
    const auto contentRange = reply.headers.find("content-range");
    EXPECT_EQ(contentRange == reply.headers.end() ? "" : contentRange->second, c.contentRange);
    EXPECT_EQ(server->requests().back(), std::string("GET ") + c.target + " " +
                                             std::to_string(c.status) + " " +
                                             std::to_string(c.body.size()));
  }
  const auto head = rawRequest(port(), "/data.bin", "HEAD", 10s, "Range: bytes=100-199\r\n");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.contentLength(), 100);
  EXPECT_EQ(head.body, "");
}

TEST_F(ServeAbuse, KeepsOnlyTheLatestRequestLinesInMemory) {
  serve({.keptRequests = 3});
  const auto log = temp / "requests.log";
  ASSERT_TRUE(server->openRequestLog(log));
  for (int i = 0; i < 5; ++i) rawRequest(port(), "/version.php?i=" + std::to_string(i));
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{"GET /version.php?i=2 200 3", "GET /version.php?i=3 200 3",
                                      "GET /version.php?i=4 200 3"}));
  std::ifstream in(log);
  int written = 0;
  for (std::string line; std::getline(in, line);) ++written;
  EXPECT_EQ(written, 5);
}

TEST_F(ServeAbuse, RefusesRequestBodiesOverTheMaximum) {
  serve({.maxBodyBytes = 100});
  struct Case {
    std::size_t bodyBytes;
    int status;
  } cases[] = {{100, 200}, {101, 413}, {1'000'000, 413}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bodyBytes);
    RawConnection connection(port());
    // A huge body is refused on its length alone; it is never sent whole.
    const std::string body(std::min<std::size_t>(c.bodyBytes, 1000), 'b');
    connection.send(getLine("/version.php", "Connection: close\r\nContent-Length: " +
                                                std::to_string(c.bodyBytes) + "\r\n\r\n") +
                    body);
    EXPECT_EQ(connection.read().status, c.status);
  }
}

// A client that sends its request head a byte at a time is cut off once the
// head time is up, with no reply; one that finishes in time is served.
TEST_F(ServeAbuse, CutsOffARequestHeadThatTakesTooLong) {
  serve({.headerTimeoutMs = 300});
  RawConnection slow(port());
  ASSERT_TRUE(slow.send(getLine("/version.php")));
  bool stillOpen = true;
  for (int i = 0; i < 100 && stillOpen; ++i) {
    std::this_thread::sleep_for(50ms);
    stillOpen = slow.send("X-Drip: " + std::to_string(i) + "\r\n");
  }
  const auto cut = slow.read(5s);
  EXPECT_FALSE(cut.timedOut);
  EXPECT_EQ(cut.status, 0);

  // An idle keep-alive connection is held to the same time after its reply.
  RawConnection idle(port());
  ASSERT_TRUE(idle.send(getLine("/version.php", "\r\n")));
  const auto reply = idle.read(5s);
  EXPECT_FALSE(reply.timedOut);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "42\n");
}

TEST_F(ServeAbuse, SlowClientsDoNotHoldUpOthers) {
  serve({.threads = 1});
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(slow.back()->send(getLine("/data.bin", "X-Never: ")));
  }
  const auto reply = rawRequest(port(), "/data.bin", "GET", 5s);
  EXPECT_FALSE(reply.timedOut);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body == data);
}

TEST_F(ServeAbuse, ServesFiveHundredClientsAtOnce) {
  // Both ends of every connection live in this process.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &files);
  serve();
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 500; ++i) {
    clients.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(clients.back()->send(getLine("/data.bin", "Connection: close\r\n\r\n"))) << i;
  }
  int served = 0;
  for (auto& client : clients) {
    const auto reply = client->read(10s);
    served += reply.status == 200 && reply.body == data;
  }
  EXPECT_EQ(served, 500);
}

TEST_F(ServeAbuse, LimitsTheConnectionsOfOneClient) {
  serve({.threads = 1, .connectionsPerClient = 3});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(held.back()->send(getLine("/version.php")));
  }
  const auto refused = rawRequest(port(), "/version.php", "GET", 5s);
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.status, 0);
  // Once one of them ends, its slot is free again (the server sees the end
  // on its own time).
  held.pop_back();
  test::RawReply later;
  for (int i = 0; i < 100 && later.status != 200; ++i) {
    std::this_thread::sleep_for(20ms);
    later = rawRequest(port(), "/version.php", "GET", 5s);
  }
  EXPECT_EQ(later.status, 200);
}

// A notice handler stuck in a write nobody reads holds up no reply; notices
// it cannot take are counted, not queued for ever.
TEST_F(ServeAbuse, ABlockedNoticeHandlerHoldsUpNoReply) {
  serve({.queuedNotices = 2});
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> said;
  server->setNoticeHandler([&](std::string_view text) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return released; });
    said.emplace_back(text);
    changed.notify_all();
  });
  server->setFaults({FaultRule{.path = "/version.php", .delayMs = 1}});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rawRequest(port(), "/version.php", "GET", 5s).body, "42\n") << i;
  }
  // Each fault notice either reaches the handler or is in the dropped count.
  auto accounted = [&] {
    int total = 0;
    for (const auto& line : said) {
      if (line.starts_with("fault: ")) ++total;
      if (line.ends_with(" notices dropped: nobody read them")) total += std::stoi(line);
    }
    return total;
  };
  std::unique_lock lock(mutex);
  released = true;
  changed.notify_all();
  changed.wait_for(lock, 5s, [&] { return accounted() == 5; });
  EXPECT_EQ(accounted(), 5);
  EXPECT_LE(std::count_if(said.begin(), said.end(),
                          [](const std::string& line) { return line.starts_with("fault: "); }),
            3);
  lock.unlock();
  server->stop();  // no notice may reach the handler once the test has gone
}

}  // namespace
}  // namespace ovrenta
