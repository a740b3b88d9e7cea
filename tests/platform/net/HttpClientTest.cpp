/*
 * Drives HttpClient against servers on the loopback address and checks what a caller sees of a
 * request: state, status, error text, byte counts and the files left on disk. The fixture
 * registers one route per kind of reply and starts the server before each test. A test then makes
 * a request and pumps the client until the request is done, since the test's own thread is what
 * moves transfers on. The stall route shares a gate with the tests, so they can inspect a download
 * halfway and let it go on afterwards. Replies that break HTTP come from a raw socket server, and
 * the certificate test brings up its own TLS server.
 */
#include "platform/net/HttpClient.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/TestServer.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kHello = "hello world";
const std::string kStallHead = "a";
// With the one-byte head, the stall route announces 1 + 5000 = 5001 bytes.
const std::string kStallTail(5000, 't');
// For downloads whose size is not what the test is about.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 40;

std::string binaryContent() {
  std::string content;
  // The i / 256 term shifts the pattern by one every 256 bytes, so a lost or swapped block shows
  // up in a comparison. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1; without the term
  // both would be 0. The content also holds zero bytes and line ends, which a text-mode or
  // C-string path would damage.
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  return content;
}

std::string readFile(const fs::path& path) {
  // Binary mode, so that comparisons see the exact bytes on disk.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback port that nothing listens on.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then reads back which. As
  // listen is never called and the socket is closed, connecting to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Fixture shared by the tests that need ordinary HTTP replies. Each test gets its own folder and
// server, so files, recorded requests and the state of the gate don't carry over from one test to
// the next.
class HttpClientTest : public ::testing::Test {
 protected:
  // Registers every route before the server starts. The handlers run on the server's side, at the
  // same time as the test's own thread pumps the client.
  void SetUp() override {
    auto& s = server.server;
    s.Get("/hello", [&](const httplib::Request& request, httplib::Response& response) {
      // Recorded so that a test can later compare the ports the requests came from.
      server.record(request);
      response.set_content(kHello, "text/plain");
    });
    s.Get("/version.php", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("42\n", "text/plain");
    });
    s.Get("/file.bin", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(binaryContent(), "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html>not here</html>", "text/html");
    });
    // The body would pass for a real answer, so only the status tells that this is a failure.
    s.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("7", "text/plain");
    });
    // Statuses that carry no whole resource, however the transfer itself went.
    s.Get("/empty",
          [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    s.Get("/partial", [](const httplib::Request&, httplib::Response& response) {
      response.status = 206;
      response.set_header("Content-Range", "bytes 0-3/100");
      response.set_content("part", "application/octet-stream");
    });
    s.Get("/unchanged",
          [](const httplib::Request&, httplib::Response& response) { response.status = 304; });
    // A redirect status without a Location header: there is nothing to follow, so 302 stays the
    // final status.
    s.Get("/nowhere", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_content("moved, but not saying where", "text/plain");
    });
    // No length announced and no end: only the client's limit stops it.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](std::size_t, httplib::DataSink& sink) {
                                              // Static, so the 64 KiB are built once and not for
                                              // each call. The write's result is returned, which
                                              // ends the provider once the client has gone.
                                              static const std::string chunk(64 * 1024, 'e');
                                              return sink.write(chunk.data(), chunk.size());
                                            });
    });
    // One byte now and then, quick enough never to count as stalled.
    s.Get("/drip", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            // About five bytes a second: a request that may last one second gets a few of them and
            // is then cut off.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return sink.write("d", 1);
          });
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/hello");
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop");
    });
    // Announces 1000 bytes, sends 100 and drops the connection.
    s.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(1000, "application/octet-stream",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The provider is called again with offset 100 after the
                                      // first write; returning false there ends the reply with 900
                                      // of the 1000 announced bytes unsent.
                                      if (offset > 0) return false;
                                      return sink.write(std::string(100, 'c').data(), 100);
                                    });
    });
    // Sends its head, then waits at the gate before the rest.
    s.Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(kStallHead.size() + kStallTail.size(),
                                    "application/octet-stream",
                                    [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // The first call sends the single head byte, so the next one
                                      // comes with offset 1 and reaches the gate. A client that
                                      // has counted a byte is therefore known to be in the middle
                                      // of the transfer.
                                      if (offset == 0)
                                        return sink.write(kStallHead.data(), kStallHead.size());
                                      server.gate.pass();
                                      return sink.write(kStallTail.data(), kStallTail.size());
                                    });
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      // One byte more than a body held in memory may have, the smallest size that must be refused.
      response.set_content_provider(
          HttpClient::kMaxBodyBytes + 1, "application/octet-stream",
          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string chunk(1 << 20, 'b');
            (void)offset;
            // The length passed in is what is still owed, so the smaller of the two keeps the last
            // write from running past the announced size.
            return sink.write(chunk.data(), std::min(length, chunk.size()));
          });
    });
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // server that is not up.
    ASSERT_TRUE(server.start());
  }

  // Pumps as a frame loop would, until the request ends or a generous deadline passes.
  bool pumpUntil(HttpClient& client, const std::function<bool()>& condition) {
    // The deadline turns a request that never ends into a failed assertion instead of a hung test
    // run. The condition is evaluated once more on return, so an ending reached in the very last
    // pass still counts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      client.pump();
      client.wait(10);
    }
    return condition();
  }
  bool pumpUntilDone(HttpClient& client, const HttpRequest& request) {
    return pumpUntil(client, [&] { return request.done(); });
  }

  // Declared before the server, so it is destroyed after it: the folder outlasts everything the
  // server does.
  test::TempDir folder{"net"};
  TestServer server;
};

// One client serves the cases one after another, so each also checks that the request before it
// left the client idle and fit for use.
TEST_F(HttpClientTest, GetHoldsTheBodyInMemory) {
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/hello", kHello}, {"/version.php", "42\n"}, {"/moved", kHello},  // redirects are followed
  };
  HttpClient client;
  for (const auto& c : cases) {
    auto request = client.get(server.url(c.path));
    // Nothing has been pumped yet, so the request must be pending and counted as in flight,
    // however fast the server is.
    EXPECT_EQ(request->state(), HttpState::Pending);
    EXPECT_EQ(client.inFlight(), 1u);
    ASSERT_TRUE(pumpUntilDone(client, *request)) << c.path;
    EXPECT_EQ(request->state(), HttpState::Succeeded) << c.path << ": " << request->error();
    EXPECT_EQ(request->status(), 200) << c.path;
    EXPECT_EQ(request->error(), "") << c.path;
    EXPECT_EQ(request->body(), c.body) << c.path;
    EXPECT_EQ(request->bytesReceived(), c.body.size()) << c.path;
    EXPECT_EQ(request->contentLength(), c.body.size()) << c.path;
    // The address asked for, also after a redirect: the request for /moved still reports /moved,
    // though its body came from /hello.
    EXPECT_EQ(request->url(), server.url(c.path));
    EXPECT_TRUE(client.idle());
  }
}

// The app sets the library up on a thread as it starts; a request made before that ends waits
// for it, and the library stays usable for as long as either holds it.
TEST_F(HttpClientTest, ARequestMadeWhileTheLibraryIsSetUpAheadWaitsForIt) {
  // At the end of a round the set-up object and both clients are gone, so the next round starts
  // with none of them holding the library.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HttpSetUpAhead ahead;
    {
      HttpClient client;
      auto request = client.get(server.url("/hello"));
      ASSERT_TRUE(pumpUntilDone(client, *request));
      EXPECT_EQ(request->state(), HttpState::Succeeded) << request->error();
      EXPECT_EQ(request->body(), kHello);
    }
    // Made after the first client is gone, when only the set-up object still holds the library.
    HttpClient later;
    auto again = later.get(server.url("/version.php"));
    ASSERT_TRUE(pumpUntilDone(later, *again));
    EXPECT_EQ(again->body(), "42\n") << again->error();
  }
}

// Tries each failing address three ways: into memory, to a file that replaces an older one, and to
// a file with the older one kept. State, status and error must agree between the first two,
// whatever the destination.
TEST_F(HttpClientTest, FailuresLeaveNoFile) {
  struct Case {
    std::string url;
    long status;
    std::string error;
  };
  // The status is that of the last reply received, or 0 if none came. A status of 200 does not
  // mean success: /cut has it and still fails, because the body ended early.
  const Case cases[] = {
      {server.url("/missing"), 404, "HTTP 404"},
      {server.url("/broken"), 500, "HTTP 500"},
      {server.url("/cut"), 200, "900 bytes remaining to read"},
      {server.url("/loop"), 302, "Maximum (5) redirects followed"},
      {server.url("/empty"), 204, "HTTP 204"},
      {server.url("/partial"), 206, "HTTP 206"},
      {server.url("/unchanged"), 304, "HTTP 304"},
      {server.url("/nowhere"), 302, "HTTP 302"},
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/hello", 0,
       "Couldn't connect to server"},
      {"ftp://127.0.0.1/hello", 0, "Protocol \"ftp\" not supported"},
  };
  HttpClient client;
  for (const auto& c : cases) {
    auto inMemory = client.get(c.url);
    ASSERT_TRUE(pumpUntilDone(client, *inMemory)) << c.url;
    EXPECT_EQ(inMemory->state(), HttpState::Failed) << c.url;
    EXPECT_EQ(inMemory->status(), c.status) << c.url;
    EXPECT_THAT(inMemory->error(), HasSubstr(c.error)) << c.url;

    // An older file at the path goes too: an error page is never content.
    auto file = folder / "content" / "poster.jpg";
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the download starts.
    std::ofstream(file) << "old poster";
    auto toFile = client.download(c.url, file, kNoLimit);
    ASSERT_TRUE(pumpUntilDone(client, *toFile)) << c.url;
    EXPECT_EQ(toFile->state(), HttpState::Failed) << c.url;
    EXPECT_EQ(toFile->status(), c.status) << c.url;
    EXPECT_THAT(toFile->error(), HasSubstr(c.error)) << c.url;
    // Looks at the whole folder rather than the one name, so a leftover part file fails the test
    // as well as a surviving poster.
    EXPECT_TRUE(fs::is_empty(file.parent_path())) << c.url;

    // Asked to, a failure keeps the older file whole and leaves no part beside it.
    std::ofstream(file) << "old poster";
    auto keeping = client.download(c.url, file, kNoLimit, OlderFile::Keep);
    ASSERT_TRUE(pumpUntilDone(client, *keeping)) << c.url;
    EXPECT_EQ(keeping->state(), HttpState::Failed) << c.url;
    EXPECT_EQ(readFile(file), "old poster") << c.url;
    // Counts the folder's entries: one means the older file alone, with no part file next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1) << c.url;
  }
}

TEST_F(HttpClientTest, DownloadMakesMissingFoldersAndStreamsTheWholeBody) {
  HttpClient client;
  // None of the folders below the temporary one exist yet.
  auto file = folder / "assets" / "3" / "12" / "dataset.dat";
  auto request = client.download(server.url("/file.bin"), file, kNoLimit);
  ASSERT_TRUE(pumpUntilDone(client, *request));
  ASSERT_EQ(request->state(), HttpState::Succeeded) << request->error();
  // The bytes went to the file, so the in-memory body stays empty while bytesReceived still counts
  // them.
  EXPECT_EQ(request->body(), "");
  EXPECT_EQ(request->bytesReceived(), binaryContent().size());
  EXPECT_EQ(readFile(file), binaryContent());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("dataset.dat"));
}

TEST_F(HttpClientTest, AReplacedFileStaysWholeUntilTheNewOneIsComplete) {
  HttpClient client;
  auto file = folder / "ovrenta.db";
  // Much longer than the 5001 bytes that replace it: a download that wrote over the old file in
  // place would change its size or leave old bytes at the end.
  const std::string old(100000, 'o');
  std::ofstream(file) << old;
  auto request = client.download(server.url("/stall"), file, kNoLimit);
  // From here until the gate opens the transfer cannot finish, so the two checks below see it
  // halfway without a race.
  ASSERT_TRUE(pumpUntil(client, [&] { return request->bytesReceived() > 0; }));
  EXPECT_EQ(readFile(file), old);
  EXPECT_TRUE(fs::exists(folder / "ovrenta.db.part"));

  server.gate.open();
  ASSERT_TRUE(pumpUntilDone(client, *request));
  ASSERT_EQ(request->state(), HttpState::Succeeded) << request->error();
  EXPECT_EQ(readFile(file), kStallHead + kStallTail);
  EXPECT_FALSE(fs::exists(folder / "ovrenta.db.part"));
}

// Covers three ways for a download to end before its body is complete: an explicit abort, letting
// go of the request, and destroying the client. After each, both the part file and the older file
// must be gone.
TEST_F(HttpClientTest, EndingADownloadEarlyLeavesNoFile) {
  enum class Ending { Abort, Release, ClientGone };
  for (Ending ending : {Ending::Abort, Ending::Release, Ending::ClientGone}) {
    SCOPED_TRACE(static_cast<int>(ending));
    auto file = folder / "promos" / "promo.jpg";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "older promotion";
    // Held by pointer so that one of the cases can destroy the client while the request is still
    // held.
    auto client = std::make_unique<HttpClient>();
    auto request = client->download(server.url("/stall"), file, kNoLimit);
    ASSERT_TRUE(pumpUntil(*client, [&] { return request->bytesReceived() > 0; }));
    ASSERT_TRUE(fs::exists(folder / "promos" / "promo.jpg.part"));
    switch (ending) {
      case Ending::Abort:
        // Takes effect within the call: state and error are checked without pumping in between.
        request->abort();
        EXPECT_EQ(request->state(), HttpState::Aborted);
        EXPECT_EQ(request->error(), "aborted");
        break;
      case Ending::Release:
        // The request is null from here on, so the checks after the switch look only at the folder
        // and the client.
        request.reset();
        break;
      case Ending::ClientGone:
        // The request outlives its client and can still be asked for its state.
        client.reset();
        EXPECT_EQ(request->state(), HttpState::Aborted);
        break;
    }
    EXPECT_TRUE(fs::is_empty(file.parent_path()));
    if (client) {
      EXPECT_TRUE(client->idle());
      // The client goes on serving requests.
      auto next = client->get(server.url("/hello"));
      ASSERT_TRUE(pumpUntilDone(*client, *next));
      EXPECT_EQ(next->body(), kHello);
    }
  }
}

TEST_F(HttpClientTest, AStalledTransferFailsAfterTheStallTimeOut) {
  HttpClient client;
  // The gate stays shut in this test, so after the first byte nothing more arrives and the
  // one-second stall limit has to end the transfer. The 200 was received before that and is still
  // reported.
  client.setOptions({.connectTimeoutSeconds = 15, .stallTimeoutSeconds = 1});
  auto file = folder / "stalled.bin";
  auto request = client.download(server.url("/stall"), file, kNoLimit);
  ASSERT_TRUE(pumpUntilDone(client, *request));
  EXPECT_EQ(request->state(), HttpState::Failed);
  EXPECT_EQ(request->status(), 200);
  EXPECT_THAT(request->error(), HasSubstr("Operation too slow"));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Fetches the same reply twice: it is one byte too large for memory, yet exactly as large as the
// limit given to the download, which must therefore succeed.
TEST_F(HttpClientTest, MemoryBodiesAreCappedAndDownloadsHaveALimitOfTheirOwn) {
  HttpClient client;
  auto inMemory = client.get(server.url("/big"));
  ASSERT_TRUE(pumpUntilDone(client, *inMemory));
  EXPECT_EQ(inMemory->state(), HttpState::Failed);
  EXPECT_EQ(inMemory->error(), "reply body larger than 64 MiB");

  auto file = folder / "big.mp4";
  auto toFile = client.download(server.url("/big"), file, HttpClient::kMaxBodyBytes + 1);
  ASSERT_TRUE(pumpUntilDone(client, *toFile));
  EXPECT_EQ(toFile->state(), HttpState::Succeeded) << toFile->error();
  EXPECT_EQ(fs::file_size(file), HttpClient::kMaxBodyBytes + 1);
}

// Checks both ways of finding out that a reply is too large: from the announced length, 300000
// against a limit of 299999, and by counting bytes as they arrive, for a reply that announces no
// length.
TEST_F(HttpClientTest, ADownloadOverItsLimitFailsAndLeavesNoFile) {
  struct Case {
    std::string path;
    std::uint64_t limit;
    // Refused on its Content-Length, before any of the body is taken.
    bool announced;
  };
  const Case cases[] = {
      {"/file.bin", binaryContent().size() - 1, true},
      {"/endless", 1u << 20, false},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = folder / "poster.jpg";
    std::ofstream(file) << "old poster";
    auto request = client.download(server.url(c.path), file, c.limit);
    ASSERT_TRUE(pumpUntilDone(client, *request));
    EXPECT_EQ(request->state(), HttpState::Failed);
    EXPECT_EQ(request->error(),
              "reply larger than the limit of " + std::to_string(c.limit) + " bytes");
    if (c.announced) {
      EXPECT_EQ(request->bytesReceived(), 0u);
    } else {
      // The data that would cross the limit of 1048576 bytes must not be counted as received.
      EXPECT_LE(request->bytesReceived(), c.limit);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
  // Exactly the limit is fine.
  auto whole =
      client.download(server.url("/file.bin"), folder / "file.bin", binaryContent().size());
  ASSERT_TRUE(pumpUntilDone(client, *whole));
  EXPECT_TRUE(whole->succeeded()) << whole->error();
}

// Bytes keep coming, and the stall limit of 30 seconds is far longer than the request's one
// second, so only the deadline for the whole request can end this transfer.
TEST_F(HttpClientTest, ADrippingTransferEndsAtTheRequestDeadline) {
  HttpClient client;
  client.setOptions(
      {.connectTimeoutSeconds = 15, .stallTimeoutSeconds = 30, .requestTimeoutSeconds = 1});
  auto request = client.download(server.url("/drip"), folder / "drip.bin", kNoLimit);
  ASSERT_TRUE(pumpUntilDone(client, *request));
  EXPECT_EQ(request->state(), HttpState::Failed);
  EXPECT_THAT(request->error(), HasSubstr("timed out"));
  // Shows that the transfer was under way and did not time out while connecting.
  EXPECT_GT(request->bytesReceived(), 0u);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(HttpClientTest, ConsecutiveRequestsShareOneConnection) {
  HttpClient client;
  std::vector<long> opened;
  for (int i = 0; i < 3; ++i) {
    // The middle request is a download, so the connection has to be shared between requests to
    // memory and requests to a file, not just among those of one kind.
    auto request = i == 1 ? client.download(server.url("/hello"), folder / "hello.txt", kNoLimit)
                          : client.get(server.url("/hello"));
    ASSERT_TRUE(pumpUntilDone(client, *request));
    ASSERT_TRUE(request->succeeded()) << request->error();
    opened.push_back(request->newConnections());
  }
  EXPECT_THAT(opened, ElementsAre(1, 0, 0));
  // The server's view of the same thing: three requests from one client port came over one
  // connection.
  auto ports = server.clientPorts();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_THAT(ports, Each(ports.front()));
}

TEST_F(HttpClientTest, ADownloadThatCannotMakeItsFolderFailsAtOnce) {
  HttpClient client;
  // A plain file takes the name of a folder the download needs, so the path below it cannot be
  // made. The request comes back already failed, before any pumping, and its error names the path.
  std::ofstream(folder / "assets") << "a file where a folder should be";
  auto request =
      client.download(server.url("/hello"), folder / "assets" / "3" / "client.jpg", kNoLimit);
  EXPECT_EQ(request->state(), HttpState::Failed);
  EXPECT_THAT(request->error(), HasSubstr((folder / "assets").string()));
  EXPECT_TRUE(client.idle());
  client.wait(1000);  // nothing in flight: returns at once
}

TEST_F(HttpClientTest, ARequestDoesNotWaitForAnotherOne) {
  HttpClient client;
  // Started first and held at the gate, so the quick request can only finish if the client runs
  // the two side by side.
  auto stalled = client.get(server.url("/stall"));
  auto quick = client.get(server.url("/hello"));
  EXPECT_EQ(client.inFlight(), 2u);
  ASSERT_TRUE(pumpUntilDone(client, *quick));
  EXPECT_EQ(quick->body(), kHello);
  EXPECT_FALSE(stalled->done());
  EXPECT_EQ(client.inFlight(), 1u);
  server.gate.open();
  ASSERT_TRUE(pumpUntilDone(client, *stalled));
  EXPECT_EQ(stalled->body(), kStallHead + kStallTail);
}

// Answers each connection with the next of `replies`, byte for byte, and closes it.
class RawReplies {
 public:
  // Binds and listens before the thread starts, so url() is valid as soon as the constructor
  // returns and an early connection waits in the backlog until it is accepted.
  explicit RawReplies(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (const auto& reply : replies_) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // Reached when the destructor shuts the listener down before every reply has been used.
        if (client < 0) return;
        std::string head;
        char buffer[4096];
        // Reads up to the blank line that ends the request's head. The search covers all that was
        // gathered so far, because those four characters may be split over two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          head.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  // Shutting the listener down wakes a thread blocked in accept, which would otherwise keep the
  // join waiting.
  ~RawReplies() {
    ::shutdown(listener_, SHUT_RDWR);
    // Joined before the listener is closed, so the thread never calls accept on a descriptor that
    // has been closed or given to something else.
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  std::vector<std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A reply whose first header line continues a header that is not there,
// after an ordinary reply: found by fuzzing, a reused transfer handle made
// libcurl fold it into the earlier reply's freed header (AddressSanitizer
// builds see it).
TEST_F(HttpClientTest, AHeaderFoldedOntoNothingIsRefusedAfterAnEarlierReply) {
  // Neither reply has a Content-Length, so closing the connection is what ends the body. In the
  // second, the line after the status starts with a space, which marks it as the continuation of a
  // header line before it.
  RawReplies raw({"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n42\n",
                     "HTTP/1.1 200 OK\r\n \re:42\n\r\n"});
  HttpClient client;
  auto first = client.get(raw.url());
  ASSERT_TRUE(pumpUntilDone(client, *first));
  EXPECT_EQ(first->body(), "42\n");
  // Made with the same client, since the case depends on what an earlier reply left behind. The
  // connection is a new one, as the first was closed after its reply.
  auto folded = client.get(raw.url());
  ASSERT_TRUE(pumpUntilDone(client, *folded));
  EXPECT_EQ(folded->state(), HttpState::Failed);
  // Only that there is a message is checked, not its wording.
  EXPECT_FALSE(folded->error().empty());
}

TEST(HttpClientTls, AServerWhoseCertificateIsNotTrustedIsRefused) {
  test::TempDir folder{"tls"};
  auto key = folder / "key.pem";
  auto cert = folder / "cert.pem";
  // Needs the openssl program on the machine that runs the tests. The key is written without a
  // passphrase, so nothing prompts for one.
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  {
    TestServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    server.server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kHello, "text/plain");
    });
    ASSERT_TRUE(server.start());
    HttpClient client;
    auto request = client.get(server.url("/hello", "https"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The same loop as the fixture's pumpUntil, written out because this test doesn't use the
    // fixture.
    while (!request->done() && std::chrono::steady_clock::now() < deadline) {
      client.pump();
      client.wait(10);
    }
    EXPECT_EQ(request->state(), HttpState::Failed);
    EXPECT_THAT(request->error(), HasSubstr("SSL certificate problem"));
    // The connection is refused during the handshake, before the request is sent, so nothing of
    // the page can have arrived.
    EXPECT_EQ(request->body(), "");
  }
}

}  // namespace
}  // namespace ovrenta
