/*
 * Runs a ContentServer inside the test process and talks to it over real connections, comparing
 * the replies, the request log and the notices with what the tree on disk should give. Most tests
 * share a fixture that lays out a small tree with links leading in and out of it, starts the
 * server and sends raw requests, so that unusual paths arrive exactly as written. The tests of
 * kept files start servers of their own and depend on order: write, wait until the file is old
 * enough, request it often enough for each event loop, and only then change it.
 */
#include "serve/ContentServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

using test::rawRequest;

// Makes the folders on the way. An existing file is emptied and written again in place, so it
// stays the same file under the same name. The stream is a temporary, closed at the end of its
// statement, so the content is there for the next request.
void writeFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// Gives the same bytes for the same size on each call, without a short repeating pattern that
// could hide a misplaced block. The state wraps at 32 bits and its top byte is taken, because the
// low bits of such a sequence repeat quickly. The first step turns 12345 into 87628868, whose top
// byte is 5.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Collects the server's notices, which arrive on a thread of their own; stops
// the server when it goes, so that none arrives later.
class Notices {
 public:
  explicit Notices(ContentServer& server) : server_(server) {
    // The handler holds this object's address and is called on another thread, hence the lock
    // around the list.
    server.setNoticeHandler([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      said_.emplace_back(text);
      arrived_.notify_all();
    });
  }
  // The body of a destructor runs before the members go, so the mutex and the list still exist
  // while the server stops. A test may have stopped the server already, so stop() is called a
  // second time then.
  ~Notices() { server_.stop(); }
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // Everything said once `text` has been, or after a few seconds without it.
  std::vector<std::string> until(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait, so a notice that has already arrived returns
    // at once. The text must match a notice in full. When time runs out the list comes back
    // without it, so the caller has to check.
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(said_.begin(), said_.end(), text) != said_.end();
    });
    return said_;
  }

 private:
  // Only referred to, so the server has to outlive this object.
  ContentServer& server_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Touched only with mutex_ held, as the handler adds to it from the server's thread.
  std::vector<std::string> said_;
};

// A small content tree beside a folder that must never be served.
class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(root() / "version.php", "42\n");
    writeFile(root() / "db" / "ovrenta.db", database);
    writeFile(root() / "db" / "assets" / "Promos" / "promo one.jpg", "promo");
    writeFile(temp / "outside" / "secret.txt", "SECRET");
    // Two links to folders, one that stays inside the tree and one that leaves it, and then a link
    // to a single file outside: the server has to judge them by where they lead.
    std::filesystem::create_directory_symlink(root() / "db", root() / "inner");
    std::filesystem::create_directory_symlink(temp / "outside", root() / "outside");
    std::filesystem::create_symlink(temp / "outside" / "secret.txt", root() / "secret-link.txt");
    // No port is asked for; get() learns the one in use from port().
    auto started = server.start();
    ASSERT_TRUE(started) << started.error().message;
  }

  std::filesystem::path root() const { return temp / "root"; }
  test::RawReply get(const std::string& target) { return rawRequest(server.port(), target); }

  // Order matters: the server takes its root from temp, and members go in reverse, so the server
  // is gone before its folder is. The server is also built before SetUp makes the root, which
  // therefore has to exist only by the time of start().
  test::TempDir temp{"serve"};
  const std::string database = patternBytes(100'000);
  ContentServer server{temp / "root"};
};

TEST_F(ContentServerTest, ServesFilesByPathIgnoringTheQuery) {
  // Repeated slashes count as one and %20 is decoded before the file is looked up. "/%2ftmp"
  // decodes to "//tmp" and must end up at the same place in the tree. A folder, even the root
  // itself, gives 404 and no listing.
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/version.php", 200, "42\n"},
      {"/version.php?i=123", 200, "42\n"},
      {"/version.php?i%20=%201.5e+10", 200, "42\n"},
      {"/db/ovrenta.db", 200, database},
      {"/db/assets/Promos/promo%20one.jpg?i%20=%207", 200, "promo"},
      {"//db/assets/Promos/promo%20one.jpg?i%20=%207", 200,
       "promo"},  // how promotions are asked for
      {"/db//ovrenta.db", 200, database},
      {"/inner/ovrenta.db", 200, database},      // a link that stays inside the tree
      {"//tmp/secret.txt", 404, "not found\n"},  // the tree's own tmp, never /tmp
      {"/%2ftmp/secret.txt", 404, "not found\n"},
      {"/missing.jpg", 404, "not found\n"},
      {"/db/assets/", 404, "not found\n"},
      {"/", 404, "not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = get(c.target);
    ASSERT_TRUE(reply.connected);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    // Holds for the refusals too: "not found\n" has to be announced as 10 bytes.
    EXPECT_EQ(reply.contentLength(), static_cast<long long>(c.body.size()));
  }
}

TEST_F(ContentServerTest, EachReplySaysItsTypeByTheFileNameAndItsDate) {
  const struct {
    std::string file;
    std::string type;
  } cases[] = {
      {"a.jpg", "image/jpeg"},
      {"b.jpeg", "image/jpeg"},
      {"c.png", "image/png"},
      {"version.php", "text/plain"},
      {"notes.txt", "text/plain"},
      {"dataset.dat", "application/octet-stream"},
      {"vapor", "application/octet-stream"},
      {".png", "application/octet-stream"},  // a name that starts with its dot has no extension
      {"d.jpg/model", "application/octet-stream"},  // nor does one in a folder with a dot
      {"ends.", "application/octet-stream"},
  };
  // The folder "d.jpg" comes about here, as writeFile makes the parents of "d.jpg/model".
  for (const auto& c : cases) writeFile(root() / "types" / c.file, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto reply = get("/types/" + c.file);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers.at("content-type"), c.type);
    // As HTTP dates are written: "Sat, 02 Jan 2027 20:44:17 GMT".
    ASSERT_TRUE(reply.headers.contains("date"));
    // regex_match wants the whole value to fit, so stray text before or after the date fails.
    EXPECT_TRUE(std::regex_match(reply.headers.at("date"),
                                 std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                            "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                            "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
        << reply.headers.at("date");
  }
}

TEST_F(ContentServerTest, HeadAnnouncesTheLengthWithoutABody) {
  const auto reply = rawRequest(server.port(), "/db/ovrenta.db", "HEAD");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentLength(), static_cast<long long>(database.size()));
  EXPECT_EQ(reply.body, "");
  // The last number in the log is the count of body bytes sent: 0 here, although the reply
  // announced 100000.
  EXPECT_EQ(server.requests().back(), "HEAD /db/ovrenta.db 200 0");
}

TEST_F(ContentServerTest, StreamsALargeFileWhole) {
  // 12582929 bytes. The odd size is no multiple of a power-of-two block, so the last piece is a
  // short one that has to arrive as well.
  const auto large = patternBytes(12 * 1024 * 1024 + 17);
  writeFile(root() / "db" / "assets" / "1" / "10" / "7" / "movie.mp4", large);
  const auto reply = get("/db/assets/1/10/7/movie.mp4");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentLength(), static_cast<long long>(large.size()));
  // Compared through EXPECT_TRUE because a failed EXPECT_EQ would print both bodies, some 12 MB
  // each.
  EXPECT_TRUE(reply.body == large) << "body of " << reply.body.size() << " bytes differs";
}

TEST_F(ContentServerTest, RefusesPathsThatLeaveTheTree) {
  // Dot segments are refused rather than resolved: "/db/%2e%2e/version.php" would end inside the
  // tree and still gives 403, and so does "/./version.php". Encoded slashes, backslashes and a
  // zero byte are judged after decoding. Beyond a link that leads out, a missing file gives 403 as
  // an existing one does, so the reply does not tell which it is. Only a broken percent sequence
  // gives 400: "%zz" is not hexadecimal and "%2" is cut short.
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/../outside/secret.txt", 403},
      {"/db/../../outside/secret.txt", 403},
      {"/..%2foutside%2fsecret.txt", 403},
      {"/%2e%2e/outside/secret.txt", 403},
      {"/%2E%2E%2Foutside%2Fsecret.txt", 403},
      {"/db/%2e%2e/version.php", 403},
      {"/./version.php", 403},
      {"//../outside/secret.txt", 403},
      {"/db%5c..%5c..%5coutside%5csecret.txt", 403},
      {"/version.php%00.jpg", 403},
      {"/outside/secret.txt", 403},  // a linked folder that leads out
      {"/outside/missing.txt", 403},
      {"/secret-link.txt", 403},  // a linked file that leads out
      {"version.php", 403},
      {"http://127.0.0.1/../outside/secret.txt", 403},
      {"/%zz", 400},
      {"/version.php%2", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = get(c.target);
    ASSERT_TRUE(reply.connected);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.find("SECRET"), std::string::npos);
    // The log keeps the target undecoded, with the size of the refusal's own text as the byte
    // count.
    EXPECT_EQ(server.requests().back(), std::string("GET ") + c.target + " " +
                                            std::to_string(c.status) + " " +
                                            std::to_string(reply.body.size()));
  }
}

TEST_F(ContentServerTest, LogsEveryRequestWithItsTargetAsReceived) {
  // Lies beside the root, so the log is not part of what is served.
  const auto log = temp / "requests.log";
  ASSERT_TRUE(server.openRequestLog(log));
  get("/version.php?i=4.2e+09");
  get("/db/assets/Promos/promo%20one.jpg?i%20=%2099");
  get("/missing.jpg");
  rawRequest(server.port(), "/version.php", "POST");
  // Method, target with its query, status and body bytes: 3 for "42\n", 5 for "promo", 10 for "not
  // found\n".
  const std::vector<std::string> expected{
      "GET /version.php?i=4.2e+09 200 3",
      "GET /db/assets/Promos/promo%20one.jpg?i%20=%2099 200 5",
      "GET /missing.jpg 404 10",
      "POST /version.php 405 19",
  };
  EXPECT_EQ(server.requests(), expected);
  // Read while the server is still running, so each line must have reached the file by the time
  // its request is answered.
  std::ifstream in(log);
  std::vector<std::string> written;
  for (std::string line; std::getline(in, line);) written.push_back(line);
  EXPECT_EQ(written, expected);
}

TEST_F(ContentServerTest, StatusAndBodyFaultsReplaceTheReply) {
  // A rule without times keeps applying; the one with times = 2 goes after two matching requests.
  // A status alone leaves the file's own body in place, and a body alone makes a reply of 200 even
  // where there is no file.
  server.setFaults({
      FaultRule{.path = "/version.php", .status = 500, .body = "7"},
      FaultRule{.path = "/db/assets/*", .status = 503, .times = 2},
      FaultRule{.path = "/fake.txt", .body = "made up"},
      FaultRule{.path = "/db/ovrenta.db", .status = 404},
  });
  // The steps run in order, as the count of the second rule carries over: the promo picture and
  // missing.jpg use it up, and the third request under "/db/assets/" gets the normal reply. For
  // missing.jpg the fault supplies the status and the body stays empty, without the usual "not
  // found\n". Queries and doubled slashes do not keep a rule from matching.
  struct Step {
    const char* target;
    int status;
    std::string body;
  } steps[] = {
      {"/version.php?i=1", 500, "7"},
      {"/version.php?i=2", 500, "7"},
      {"/db/assets/Promos/promo%20one.jpg", 503, "promo"},
      {"//db/assets/missing.jpg", 503, ""},
      {"/db/assets/Promos/promo%20one.jpg", 200, "promo"},  // the rule is used up
      {"/fake.txt", 200, "made up"},
      {"/db/ovrenta.db", 404, database},
      {"/db", 404, "not found\n"},  // the prefix rule wants "/db/assets/"
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.target);
    const auto reply = get(step.target);
    EXPECT_EQ(reply.status, step.status);
    EXPECT_EQ(reply.body, step.body);
  }
}

TEST_F(ContentServerTest, CutFaultClosesTheConnectionMidBody) {
  // The value 0 is a real cut before the first body byte, not the absence of a fault.
  server.setFaults({FaultRule{.path = "/db/ovrenta.db", .cutAfterBytes = 1000},
                    FaultRule{.path = "/version.php", .cutAfterBytes = 0}});
  const auto cut = get("/db/ovrenta.db");
  // The server has to close the connection. A client left waiting for the rest would report a
  // timeout instead, which is the stall tested below.
  EXPECT_FALSE(cut.timedOut);
  EXPECT_EQ(cut.status, 200);
  // The headers still promise the whole file; only the body falls short, and the log counts the
  // 1000 bytes really sent.
  EXPECT_EQ(cut.contentLength(), static_cast<long long>(database.size()));
  EXPECT_EQ(cut.body, database.substr(0, 1000));
  const auto empty = get("/version.php");
  EXPECT_FALSE(empty.timedOut);
  EXPECT_EQ(empty.contentLength(), 3);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /db/ovrenta.db 200 1000", "GET /version.php 200 0"}));
}

TEST_F(ContentServerTest, StallFaultSendsTheFirstBytesThenNothing) {
  Notices notices(server);
  // Far longer than any test runs: only stop() can end it.
  server.setFaults({FaultRule{.path = "/db/ovrenta.db", .stallMs = 600'000}});
  // The client gives up after 300 ms and keeps what has arrived by then.
  const auto stalled =
      rawRequest(server.port(), "/db/ovrenta.db", "GET", std::chrono::milliseconds(300));
  EXPECT_TRUE(stalled.timedOut);
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.contentLength(), static_cast<long long>(database.size()));
  // Some of the body must have come, and it must be the true beginning of the file, but not all of
  // it.
  EXPECT_FALSE(stalled.body.empty());
  EXPECT_TRUE(database.starts_with(stalled.body));
  EXPECT_LT(stalled.body.size(), database.size());
  // Other requests are served meanwhile.
  EXPECT_EQ(get("/version.php").body, "42\n");
  const std::string stall = "fault: GET /db/ovrenta.db: stall 600000 ms";
  // Compared as a whole list: the stall is told once, and the ordinary request made meanwhile adds
  // nothing.
  EXPECT_EQ(notices.until(stall), std::vector<std::string>{stall});
  server.stop();  // must end the stall rather than wait it out
}

TEST_F(ContentServerTest, DelayFaultHoldsTheWholeReply) {
  // One delay that no test could wait out and one of 20 ms, which must only make the reply late
  // and leave it otherwise unchanged.
  server.setFaults({FaultRule{.path = "/version.php", .delayMs = 600'000},
                    FaultRule{.path = "/db/ovrenta.db", .delayMs = 20}});
  const auto held =
      rawRequest(server.port(), "/version.php", "GET", std::chrono::milliseconds(300));
  EXPECT_TRUE(held.timedOut);
  EXPECT_EQ(held.status, 0);  // not even the status line
  // Answered while the first reply is still being held, so a delay does not block other requests.
  const auto late = get("/db/ovrenta.db");
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, database);
  // Called with a delay of ten minutes still pending, which it must not wait for.
  server.stop();
}

TEST_F(ContentServerTest, RereadsTheFaultsFileWhenItChanges) {
  Notices notices(server);
  const auto faults = temp / "faults.json";
  // File times are coarse; each rewrite moves the time on so that it shows.
  auto stamp = std::filesystem::file_time_type::clock::now();
  // Sets the file's time explicitly, a full second later at each call, so two rewrites in quick
  // succession still differ.
  auto rewrite = [&](const std::string& json) {
    writeFile(faults, json);
    stamp += std::chrono::seconds(1);
    std::filesystem::last_write_time(faults, stamp);
  };
  server.watchFaultsFile(faults);  // not there yet: no faults
  EXPECT_EQ(get("/version.php").status, 200);

  rewrite(R"([{"path": "/version.php", "status": 500, "body": "7"}])");
  EXPECT_EQ(get("/version.php").body, "7");
  // Only the digits change, so the length is the same and the new time alone gives the change
  // away.
  rewrite(R"([{"path": "/version.php", "status": 502, "body": "8"}])");  // same size
  EXPECT_EQ(get("/version.php").body, "8");
  rewrite(R"([{"path": "/version.php", "stal": 5}])");  // refused: the last rules stay
  EXPECT_EQ(get("/version.php").body, "8");
  const std::string refused =
      "faults not changed: " + faults.string() + ": rule 1: unknown key 'stal'";
  const auto said = notices.until(refused);
  // Searched for rather than compared as a whole list, since other notices may have come before
  // it.
  EXPECT_NE(std::find(said.begin(), said.end(), refused), said.end());
  // Without the file there are no rules left, unlike a file that is refused, which leaves the last
  // good ones in force.
  std::filesystem::remove(faults);
  EXPECT_EQ(get("/version.php").body, "42\n");
}

// Small files are kept in memory once they have not changed for a couple of seconds; whatever
// changes one afterwards, the next request gets what the tree holds now. One tree and server a
// change (any change empties what a server keeps), all kept after the same wait.
TEST(ContentServer, AKeptFileIsServedAsItIsNowAfterAnyChange) {
  test::TempDir temp{"serve-kept"};
  // The change gets the root of its own tree; status and body are what the next requests must
  // give.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& root)> change;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"rewritten in place, same length",
       [](const auto& root) { writeFile(root / "sub" / "a.txt", "AAAA"); }, 200, "AAAA"},
      {"replaced by a rename",
       [](const auto& root) {
         // Written under another name and then moved over the old one, so the path leads to a
         // different file without the kept one ever being written to.
         writeFile(root / "sub" / ".a.txt.new", "new file");
         std::filesystem::rename(root / "sub" / ".a.txt.new", root / "sub" / "a.txt");
       },
       200, "new file"},
      {"its folder replaced by another",
       [](const auto& root) {
         // Here the kept file itself does not change at all. Its folder is moved away and another
         // takes the name, so only the way to the file differs.
         writeFile(root / "other" / "a.txt", "other folder");
         std::filesystem::rename(root / "sub", root / "old");
         std::filesystem::rename(root / "other", root / "sub");
       },
       200, "other folder"},
      {"written through a link outside the tree",
       [&](const auto& root) {
         // Opening with ios::in as well keeps the stream from emptying the file, so four bytes are
         // overwritten in place. The write goes through a name outside the root, and nothing
         // happens to the name that is served.
         std::ofstream(root.parent_path() / "hard", std::ios::binary | std::ios::in) << "BBBB";
       },
       200, "BBBB"},
      {"deleted", [](const auto& root) { std::filesystem::remove(root / "sub" / "a.txt"); }, 404,
       "not found\n"},
  };
  // Declared after temp, so the servers are gone before their folders are removed.
  std::vector<std::unique_ptr<ContentServer>> servers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto root = temp / std::to_string(i) / "root";
    writeFile(root / "sub" / "a.txt", "aaaa");
    // A second name for the same file, beside the root and so out of what is served; the fourth
    // case writes through it.
    std::filesystem::create_hard_link(root / "sub" / "a.txt", root.parent_path() / "hard");
    servers.push_back(std::make_unique<ContentServer>(root));
    ASSERT_TRUE(servers.back()->start());
  }
  // A little over the two seconds a file has to lie unchanged. One wait serves all the trees,
  // which is why they are set up before any is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Enough requests for every event loop to keep the file.
    for (int n = 0; n < 24; ++n)
      ASSERT_EQ(rawRequest(servers[i]->port(), "/sub/a.txt").body, "aaaa");
    cases[i].change(temp / std::to_string(i) / "root");
    // As many requests again, because one right answer would not show that another event loop has
    // let its old copy go.
    for (int n = 0; n < 24; ++n) {
      const auto reply = rawRequest(servers[i]->port(), "/sub/a.txt");
      EXPECT_EQ(reply.status, cases[i].status);
      EXPECT_EQ(reply.body, cases[i].body);
    }
  }
}

// A write through a shared mapping tells inotify nothing; the stat of every kept file once a
// second sees it.
TEST(ContentServer, AKeptFileServesItsRangesAndItsHeadAsAFileOnDiskDoes) {
  test::TempDir temp{"serve-kept-range"};
  const auto root = temp / "root";
  writeFile(root / "digits.txt", "0123456789");
  ContentServer server(root);
  ASSERT_TRUE(server.start());
  // Kept once its last change is a while back; enough requests for every event loop to keep it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int n = 0; n < 24; ++n) ASSERT_EQ(rawRequest(server.port(), "/digits.txt").body, "0123456789");
  for (int n = 0; n < 24; ++n) {
    // Both ends of a range count and positions start at 0, so 2-5 means the four bytes "2345", and
    // the 10 in content-range is the size of the whole file. The extra header is passed with its
    // own line end.
    const auto part = rawRequest(server.port(), "/digits.txt", "GET", std::chrono::seconds(10),
                                 "Range: bytes=2-5\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "2345");
    EXPECT_EQ(part.headers.at("content-range"), "bytes 2-5/10");
    // A range without a start counts from the end: the last three of ten bytes, positions 7 to 9.
    const auto tail = rawRequest(server.port(), "/digits.txt", "GET", std::chrono::seconds(10),
                                 "Range: bytes=-3\r\n");
    EXPECT_EQ(tail.body, "789");
    // The kept copy must not leak into a HEAD reply: the length is announced and the body stays
    // empty.
    const auto head = rawRequest(server.port(), "/digits.txt", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength(), 10);
    EXPECT_EQ(head.body, "");
  }
}

TEST(ContentServer, AKeptFileWrittenThroughAMappingIsServedAnewWithinASecond) {
  test::TempDir temp{"serve-mapped"};
  const auto file = temp / "root" / "a.txt";
  writeFile(file, "aaaa");
  ContentServer server(temp / "root");
  ASSERT_TRUE(server.start());
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int n = 0; n < 24; ++n) ASSERT_EQ(rawRequest(server.port(), "/a.txt").body, "aaaa");
  // A shared mapping that can be written needs the file open for reading and writing.
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The mapping stays valid after the descriptor is closed, so the change below happens with no
  // write call and no open file.
  void* mapped = ::mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  // The same four-byte length as before, so the size of the file gives no hint of the change.
  std::memcpy(mapped, "MMMM", 4);
  const auto written = std::chrono::steady_clock::now();
  // Every event loop, each reached by some of the requests, must have let its copy go.
  auto allNew = [&] {
    for (int n = 0; n < 24; ++n)
      if (rawRequest(server.port(), "/a.txt").body != "MMMM") return false;
    return true;
  };
  // Asks again every 50 ms for up to three seconds, so the test ends soon after the change shows
  // and cannot hang if it never does.
  while (!allNew() && std::chrono::steady_clock::now() - written < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Asked once more after the loop, which may have ended by running out of time, and to see that
  // no old copy comes back.
  EXPECT_TRUE(allNew());
  // Looser than the second in the test's name, to leave room for the pauses and for the requests
  // themselves.
  EXPECT_LT(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(2500));
  ::munmap(mapped, 4);
}

TEST(ContentServer, StartFailsForAMissingFolderOrABusyPort) {
  test::TempDir temp{"serve"};
  ContentServer missing(temp / "nope");
  // A missing folder is reported by start() and not by the constructor, which has no way to return
  // an error here.
  auto noFolder = missing.start();
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().message, (temp / "nope").string() + ": not a folder");

  ContentServer first(temp.path());
  // A successful start gives the port in use, which the second server is then told to take while
  // the first still holds it.
  auto port = first.start();
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(first.rootUrl(), "http://127.0.0.1:" + std::to_string(*port) + "/");
  ContentServer second(temp.path());
  auto busy = second.start(*port);
  ASSERT_FALSE(busy);
  // Only the address part of the message is checked, so more text may follow it.
  EXPECT_NE(busy.error().message.find("cannot listen on 127.0.0.1:" + std::to_string(*port)),
            std::string::npos);
}

}  // namespace
}  // namespace ovrenta
