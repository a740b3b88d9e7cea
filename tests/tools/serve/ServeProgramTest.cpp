// The ovrenta-serve program as end-to-end tests use it: in a child process.

#include <gtest/gtest.h>

#include <fstream>

#include "RawHttp.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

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
  EXPECT_NE(server.errors().find("fault: GET /version.php?i=1: status 500, body of 1 bytes"),
            std::string::npos)
      << server.errors();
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
