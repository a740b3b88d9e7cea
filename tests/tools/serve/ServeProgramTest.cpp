// The ovrenta-serve program as end-to-end tests use it: in a child process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "RawHttp.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

// The process's resident memory in KB, from the kernel.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

std::size_t openFiles(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator files("/proc/" + std::to_string(pid) + "/fd", error);
  return static_cast<std::size_t>(std::distance(files, std::filesystem::directory_iterator{}));
}

TEST(ServeProgram, ServesATreeAndLogsItsRequests) {
  TempDir tree{"tree"};
  std::ofstream(tree / "version.php") << "42\n";
  ServerProcess server;
  auto started = server.start(tree.path());
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(server.rootUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");

  EXPECT_EQ(rawRequest(server.port(), "/version.php?i=123").body, "42\n");
  EXPECT_EQ(rawRequest(server.port(), "/db/ovrenta.db").status, 404);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /version.php?i=123 200 3",
                                                         "GET /db/ovrenta.db 404 10"}));
  auto stopped = server.stop();
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(*stopped, 0);
}

TEST(ServeProgram, AppliesEachNewSetOfFaultsAtOnce) {
  TempDir tree{"tree"};
  std::ofstream(tree / "version.php") << "42\n";
  ServerProcess server;
  ASSERT_TRUE(server.start(tree.path()));
  // Rules of the same size written back to back must still both take effect.
  for (const char* body : {"7", "8", "9"}) {
    ASSERT_TRUE(server.setFaults(
        nlohmann::json::array({{{"path", "/version.php"}, {"status", 500}, {"body", body}}})));
    const auto reply = rawRequest(server.port(), "/version.php?i=1");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, body);
  }
  ASSERT_TRUE(server.setFaults(nlohmann::json::array()));
  EXPECT_EQ(rawRequest(server.port(), "/version.php").body, "42\n");
  const std::string notice = "fault: GET /version.php?i=1: status 500, body of 1 bytes";
  const auto said = server.waitForError(notice);
  EXPECT_NE(said.find(notice), std::string::npos) << said;
}

// An endless reply goes out as fast as its client reads and no faster, and
// leaves nothing behind once the client has gone.
TEST(ServeProgram, StreamsAnEndlessReplyOnlyAsFastAsItIsRead) {
  TempDir tree{"tree"};
  std::ofstream(tree / "version.php") << "42\n";
  std::ofstream(tree / "stream.bin") << "0123456789";
  ServerProcess server;
  ASSERT_TRUE(server.start(tree.path()));
  ASSERT_TRUE(server.setFaults(nlohmann::json::array({{{"path", "/stream.bin"}, {"endless", true}}})));
  const std::string ask = "GET /stream.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(rawRequest(server.port(), "/version.php").body, "42\n");
  const std::size_t files = openFiles(server.pid());
  const long before = residentKb(server.pid());
  ASSERT_GT(before, 0);
  // A server that buffers the stream instead of waiting for the reader grows by hundreds of MB
  // in the half second below; the sanitizer build's own bookkeeping adds about 20 MB.
  constexpr long kGrowthKb = 64 * 1024;

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RawConnection reader(server.port());
    ASSERT_TRUE(reader.send(ask));
    auto reply = reader.readSome(8 << 20);
    EXPECT_FALSE(reply.timedOut);
    EXPECT_GE(reply.body.size(), 8u << 19);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentLength(), -1);
    EXPECT_EQ(reply.headers["transfer-encoding"], "chunked");
    EXPECT_NE(reply.body.find("01234567890123456789012345678901234567890123456789"),
              std::string::npos);
  }
  {
    // A client that asks and reads nothing: the stream must not pile up in the server.
    RawConnection idle(server.port());
    ASSERT_TRUE(idle.send(ask));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(residentKb(server.pid()) - before, kGrowthKb);
  }
  EXPECT_LT(residentKb(server.pid()) - before, kGrowthKb);

  // The readers' connections go once they have closed their ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (openFiles(server.pid()) > files && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(openFiles(server.pid()), files);
  EXPECT_EQ(rawRequest(server.port(), "/version.php").body, "42\n");
  const auto lines = server.requests();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /stream.bin 200 endless"), 4);
  const std::string notice = "fault: GET /stream.bin: endless";
  const auto said = server.waitForError(notice);
  EXPECT_NE(said.find(notice), std::string::npos) << said;
  // A HEAD request has no body to stream, and gets the plain reply.
  EXPECT_EQ(rawRequest(server.port(), "/stream.bin", "HEAD").contentLength(), 10);
}

TEST(ServeProgram, StopsAtOnceEvenWithAStalledReply) {
  TempDir tree{"tree"};
  std::ofstream(tree / "version.php") << "42\n";
  ServerProcess server;
  ASSERT_TRUE(server.start(tree.path()));
  ASSERT_TRUE(
      server.setFaults(nlohmann::json::array({{{"path", "/version.php"}, {"stallMs", 600000}}})));
  const auto stalled =
      rawRequest(server.port(), "/version.php", "GET", std::chrono::milliseconds(300));
  EXPECT_TRUE(stalled.timedOut);
  EXPECT_EQ(stalled.status, 200);
  // stop() gives up well before the stall would end.
  auto stopped = server.stop();
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(*stopped, 0);
}

TEST(ServeProgram, ListensOnTheGivenPort) {
  TempDir tree{"tree"};
  ServerProcess first;
  ASSERT_TRUE(first.start(tree.path()));
  const int port = first.port();
  ASSERT_TRUE(first.stop());
  ServerProcess second;
  auto started = second.start(tree.path(), port);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(second.port(), port);
}

TEST(ServeProgram, BadCommandLinesExitWithTwo) {
  TempDir tree{"tree"};
  const auto program = ServerProcess::program().string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "DIR is required"},
      {{tree.path().string(), "--colour"}, 2, "--colour"},
      {{tree.path().string(), "--port", "http"}, 2, "--port"},
      {{tree.path().string(), "--port", "70000"}, 2, "--port"},
      {{(tree / "missing").string()}, 2, "missing"},
      {{"--help"}, 0, "--faults"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = runProcess(argv, kTimeout);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
        << result.out << result.err;
  }
}

}  // namespace
}  // namespace ovrenta::test
