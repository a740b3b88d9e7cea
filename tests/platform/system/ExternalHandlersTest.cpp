/*
 * Checks how web addresses and shared files are handed to outside programs: which addresses get
 * through, what is remembered, and what a started program receives. In Record mode nothing starts
 * and the tests read openedUrls and shares. In Spawn mode a small shell script stands in for the
 * browser or share program and writes its input to a marker file. Since openUrl and share return
 * while the handler may still be running, waitForHandlers must come before any look at that file.
 * Refused and failed requests are not recorded.
 */
#include "platform/system/ExternalHandlers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

class ExternalHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker_ = dir_ / "marker";
  }

  // A handler that writes what it was given to the marker file. The shell is
  // only the test's way of writing a file; the handler gets its argument as
  // $0, untouched by any shell parsing.
  std::vector<std::string> markerCommand(const std::string& script) const {
    // The redirection binds to the last command of the script only, so a script with several
    // commands needs braces around them. It also truncates the file, which is why the test with
    // several handlers builds its own command with >>.
    return {"sh", "-c", script + " > '" + marker_.string() + "'"};
  }

  // A marker that was never written reads as an empty string. Binary mode and the raw buffer
  // iterators keep every byte, newlines included.
  std::string markerText() const {
    std::ifstream in(marker_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::TempDir dir_{"handlers"};
  // Only a path; the fixture never creates the file, so its existence proves that a handler ran.
  fs::path marker_;
};

TEST(ExternalHandlersUrl, OnlyWebAddressesReachTheBrowser) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"http://example.com", true},
      {"https://example.com/path?q=1#top", true},
      {"HTTPS://Example.COM/", true},
      {"HtTp://example.com", true},
      {"http://127.0.0.1:8080/sandbox/", true},
      {"http://[::1]:8080/", true},
      {"https://user:pw@example.com/", true},
      {"http://example.com?x", true},
      {"ftp://example.com/file", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.com", false},
      {"", false},
      {"http:/x", false},
      {"http:x", false},
      {"http://", false},
      {"https:///path", false},
      {"http://:80/", false},
      {"http://user@/", false},
      {"http://example.com:8o/", false},
      {"http://[::1/", false},
      {"httpx://example.com", false},
      {" http://example.com", false},
      {"http://example.com/with space", false},
      {"http://example.com/\n", false},
      {"http://example.com/\ttab", false},
      {"example.com", false},
      {"//example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ExternalHandlers::isWebAddress(c.url), c.accepted);
    // New handlers for each case, so the list can hold this address at most. Record mode keeps the
    // accepted ones from starting a real browser.
    ExternalHandlers handlers(HandlerMode::Record);
    const auto opened = handlers.openUrl(c.url);
    EXPECT_EQ(opened.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(handlers.openedUrls(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().message, std::string("refused to open non-web address: ") + c.url);
      EXPECT_TRUE(handlers.openedUrls().empty());
    }
  }
}

TEST_F(ExternalHandlersTest, RecordModeKeepsRequestsAndStartsNothing) {
  // Both commands would work if started, so a missing marker can only mean that the mode held them
  // back.
  ExternalHandlers handlers(HandlerMode::Record, markerCommand("printf '%s' \"$0\""),
                            markerCommand("printf '%s' \"$0\""));
  ASSERT_TRUE(handlers.openUrl("https://example.com/a").has_value());
  ASSERT_TRUE(handlers.openUrl("http://example.com/b").has_value());
  ASSERT_TRUE(
      handlers.share(dir_ / "shot.png", "image/png", "Look", "Campaign", "Share with").has_value());
  // Without the wait, a handler started by mistake might not have written yet and the check for
  // the marker would pass too early.
  handlers.waitForHandlers();

  EXPECT_EQ(handlers.openedUrls(),
            (std::vector<std::string>{"https://example.com/a", "http://example.com/b"}));
  ASSERT_EQ(handlers.shares().size(), 1u);
  const ShareRequest& shared = handlers.shares().front();
  EXPECT_EQ(shared.file, dir_ / "shot.png");
  EXPECT_EQ(shared.mime, "image/png");
  EXPECT_EQ(shared.text, "Look");
  EXPECT_EQ(shared.subject, "Campaign");
  EXPECT_EQ(shared.title, "Share with");
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(ExternalHandlersTest, SpawnModeHandsTheUrlOverVerbatim) {
  // Shell syntax in the address must arrive as plain characters.
  const std::string url = "https://example.com/a;b$(id)&c|d'e\"f`g`";
  ExternalHandlers handlers(HandlerMode::Spawn, markerCommand("printf '%s' \"$0\""));
  ASSERT_TRUE(handlers.openUrl(url).has_value());
  handlers.waitForHandlers();
  EXPECT_EQ(markerText(), url);
  EXPECT_EQ(handlers.openedUrls(), std::vector<std::string>{url});
}

TEST_F(ExternalHandlersTest, SpawnedHandlerReadsNothingFromOurInput) {
  // Give this process an input with something waiting in it, as a terminal
  // with typed-ahead text would have.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(write(input[1], "typed\n", 6), 6);
  // With the write end closed, a handler that did inherit this pipe would count 6 bytes and
  // finish, where an open end would leave it waiting for more.
  close(input[1]);
  const int savedInput = dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);
  close(input[0]);

  ExternalHandlers handlers(HandlerMode::Spawn, markerCommand("{ wc -c; printf '%s' \"$0\"; }"));
  // The result is kept and asserted only after the real input is back in place. An ASSERT failing
  // here would return at once and leave the pipe as standard input for the tests that follow.
  const auto opened = handlers.openUrl("https://example.com/");
  handlers.waitForHandlers();
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);

  ASSERT_TRUE(opened.has_value());
  // wc counts 0 bytes, so the handler met the end of its input at once.
  EXPECT_EQ(markerText(), "0\nhttps://example.com/");
}

TEST_F(ExternalHandlersTest, SpawnModeRefusesWithoutStarting) {
  ExternalHandlers handlers(HandlerMode::Spawn, markerCommand("printf '%s' \"$0\""));
  EXPECT_FALSE(handlers.openUrl("javascript:alert(1)").has_value());
  handlers.waitForHandlers();
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_TRUE(handlers.openedUrls().empty());
}

TEST_F(ExternalHandlersTest, SpawnModeSharesFileAndDetails) {
  // The first command is for addresses and is not used here, as the test only shares. The file
  // arrives as the argument and the details as environment variables.
  ExternalHandlers handlers(
      HandlerMode::Spawn, {"xdg-open"},
      markerCommand("printf '%s|%s|%s|%s|%s' \"$0\" \"$OVRENTA_SHARE_MIME\" "
                    "\"$OVRENTA_SHARE_TEXT\" \"$OVRENTA_SHARE_SUBJECT\" \"$OVRENTA_SHARE_TITLE\""));
  // The blank in the name shows that the path stays one argument. The file is never created; the
  // path alone is passed on.
  const fs::path shot = dir_ / "shot 1.png";
  ASSERT_TRUE(handlers.share(shot, "image/png", "Mira esto", "Campaña", "Compartir").has_value());
  handlers.waitForHandlers();
  EXPECT_EQ(markerText(), shot.string() + "|image/png|Mira esto|Campaña|Compartir");
  ASSERT_EQ(handlers.shares().size(), 1u);
  EXPECT_EQ(handlers.shares().front().file, shot);
}

TEST_F(ExternalHandlersTest, SpawnModeStartsEachRequestWithoutWaiting) {
  // Each call starts its own handler and returns at once, so the handlers
  // may finish in any order; each appends its own line.
  ExternalHandlers handlers(HandlerMode::Spawn,
                            {"sh", "-c", "printf '%s\\n' \"$0\" >> '" + marker_.string() + "'"});
  std::vector<std::string> urls = {"https://a.example/", "https://b.example/",
                                   "https://c.example/"};
  for (const auto& url : urls) ASSERT_TRUE(handlers.openUrl(url).has_value());
  handlers.waitForHandlers();

  std::vector<std::string> written;
  std::ifstream in(marker_);
  for (std::string line; std::getline(in, line);) written.push_back(line);
  // The lines may arrive in any order, while urls is already sorted, so sorting makes the two
  // comparable. The recorded list needs no sorting because it follows the order of the calls.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, urls);
  EXPECT_EQ(handlers.openedUrls(), urls);
}

TEST_F(ExternalHandlersTest, HandlerThatCannotStartIsAnError) {
  struct Case {
    std::vector<std::string> command;
    std::string message;
  };
  const Case cases[] = {
      {{"/nonexistent/ovrenta-browser"},
       "could not start /nonexistent/ovrenta-browser: No such file or directory"},
      {{"ovrenta-no-such-handler-on-path"},
       "could not start ovrenta-no-such-handler-on-path: No such file or directory"},
      {{}, "no handler command is configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The same command serves for addresses and for sharing, so each case covers both. A program
    // that cannot be started must be reported by the call itself, not only by the later wait.
    ExternalHandlers handlers(HandlerMode::Spawn, c.command, c.command);
    const auto opened = handlers.openUrl("https://example.com/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, c.message);
    // A request whose handler did not start is not remembered.
    EXPECT_TRUE(handlers.openedUrls().empty());
    const auto shared = handlers.share(dir_ / "x.png", "image/png", "", "", "");
    ASSERT_FALSE(shared.has_value());
    EXPECT_EQ(shared.error().message, c.message);
    EXPECT_TRUE(handlers.shares().empty());
  }
}

}  // namespace
}  // namespace ovrenta
