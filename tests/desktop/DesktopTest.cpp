/*
 * Exercises the desktop viewer at two levels. Word splitting, the config file and script parsing
 * are called directly as functions, while the remaining tests run the viewer with a script and
 * judge it by exit code, output, log and the files it leaves. Those runs need a published
 * catalogue tree and a server already started on it, because the server's address goes in with the
 * script. A finished script exits with 0, a line that fails while running with 1, and a command
 * line or script refused beforehand with 2.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "desktop/Launch.h"
#include "desktop/ScriptDriver.h"
#include "publish/CatalogueWriter.h"
#include "publish/TreeWriter.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace ovrenta {
namespace {

// Quoted pieces that touch join into one word, so 'it''s' gives its, while '' alone still counts
// as an empty word. A # starts a comment only outside quotes, which is why "#1" survives as a
// word.
TEST(SplitWords, QuotesEscapesAndComments) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"tap Confirm", {"tap", "Confirm"}},
      {"type Enter \"two words\"", {"type", "Enter", "two words"}},
      {"type Enter ''", {"type", "Enter", ""}},
      {"type Enter 'it''s'", {"type", "Enter", "its"}},
      {"type Enter \"say \\\"hi\\\"\"", {"type", "Enter", "say \"hi\""}},
      {"type Enter a\\ b", {"type", "Enter", "a b"}},
      {"  wait   1  # a comment", {"wait", "1"}},
      {"expect text Error \"#1\"", {"expect", "text", "Error", "#1"}},
      {"# only a comment", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto words = splitWords(c.line);
    // A blank or comment-only line succeeds with an empty list; only an unclosed quote gives no
    // result. Stopping here also keeps the dereference below from touching an empty result.
    ASSERT_TRUE(words) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  EXPECT_FALSE(splitWords("type Enter \"open"));
  EXPECT_FALSE(splitWords("type Enter 'open"));
}

TEST(ConfigFile, TimeOutsAreWholeSecondsOrRefusedWithTheLine) {
  struct Case {
    const char* value;
    long seconds;  // the default, 15, when refused
    bool refused;
  } cases[] = {{"20", 20, false}, {"+7", 7, false}, {"20s", 15, true},
               {"2.5", 15, true}, {"", 15, true},   {"99999999999999999999", 15, true}};
  test::TempDir dir{"config"};
  for (const auto& c : cases) {
    std::ofstream(dir / "ovrenta.conf") << "# timeouts\nconnect_timeout = " << c.value << "\n";
    // Fresh options for each case: a refused value must leave the default 15, not a number
    // accepted by an earlier case.
    LaunchOptions options;
    std::ostringstream err;
    applyConfigFile(dir / "ovrenta.conf", options, err, false);
    EXPECT_EQ(options.connectTimeout, c.seconds) << c.value;
    // Checked both ways: a refused value must be reported, and an accepted one such as +7 must not
    // be.
    EXPECT_EQ(err.str().find("line 2: connect_timeout needs whole seconds") != std::string::npos,
              c.refused)
        << c.value << ": " << err.str();
  }
}

TEST(ParseScript, RefusesUnknownCommandsAndWrongArgumentsBeforeRunning) {
  struct Case {
    std::string script;
    std::string message;
  } cases[] = {
      {"wait 1\nfly away\n", "script line 2: unknown command \"fly\""},
      {"tap\n", "script line 1: \"tap\" takes 1 argument(s), not 0"},
      {"until screen\n", "\"until screen\" takes 1 to 2 argument(s), not 0"},
      {"until forever\n", "unknown condition \"until forever\""},
      {"expect\n", "expect needs a condition"},
      {"expect key ShowPromo\n", "\"expect key\" takes 2 argument(s), not 1"},
      {"\n\ntype Enter \"x\n", "script line 3: unterminated double quote"},
  };
  for (const auto& c : cases) {
    auto parsed = parseScript(c.script);
    ASSERT_FALSE(parsed) << c.script;
    // Only part of the message is compared, so some cases leave out the line prefix.
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos)
        << c.script << " gave " << parsed.error().message;
  }
  auto ok = parseScript("# start\nuntil idle\nexpect screen Main\n\ndump -\n");
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].number, 3);
}

// The server is declared after the folder, so it is destroyed first and never outlives the folder
// object whose tree it serves.
struct ViewerProgram : ::testing::Test {
  test::TempDir dir{"desktop"};
  test::ServerProcess server;

  // Publishes version 2 with a single client; the scripts below rely on this when they expect "Db
  // V.2". A failed assertion here makes the test body be skipped.
  void SetUp() override {
    CatalogueWriter c;
    c.setVersion(2);
    c.addClient({.id = 1, .nombre = "Acme", .codigo = "acme"});
    ASSERT_TRUE(TreeWriter(dir / "tree").write(c));
    ASSERT_TRUE(server.start(dir / "tree"));
  }

  // Every run in one test uses the same data folder, so a second run starts with whatever the
  // first one stored.
  test::ViewerResult run(const std::string& script) {
    return test::runViewer({.server = server.rootUrl(), .dataDir = dir / "data", .script = script});
  }
};

TEST_F(ViewerProgram, CommandLineAndScriptErrorsExitWithTwo) {
  std::string viewer = test::viewerProgram().string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"--bogus"}, 2, "--bogus"},
      {{"--lang", "fr"}, 2, "--lang"},
      {{"--tracker", "magic"}, 2, "--tracker"},
      {{"--headless", "--size", "10"}, 2, "--size takes WIDTHxHEIGHT"},
      {{"--headless", "--script", (dir / "missing.script").string()}, 2, "cannot read the script"},
      {{"--version"}, 0, "ovrenta 0."},
      {{"--help"}, 0, "--server"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{viewer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test::runProcess(argv, std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << r.err;
    // Both streams are searched together, so a case does not fix whether its text goes to standard
    // output or standard error.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos)
        << testing::PrintToString(c.args) << r.out << r.err;
  }
  // The first line is valid, yet the script is refused as a whole: the exit code is 2, not the 1
  // of a line that fails while running.
  auto bad = run("wait 1\nsing a song\n");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("script line 2: unknown command \"sing\""), std::string::npos) << bad.err;
}

TEST_F(ViewerProgram, AFailingLineEndsTheRunWithOneAndItsReason) {
  auto r = run(
      "until idle 20\nexpect screen Main\nexpect text DbVersion \"Db V.9\"\nexpect screen Main\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(
      r.err.find("script line 3: expect text DbVersion \"Db V.9\": DbVersion shows \"Db V.2\""),
      std::string::npos)
      << r.err;
  // Nothing is tapped, so the Client screen does not appear and the half-second limit runs out.
  auto late = run("until idle 20\nuntil screen Client 0.5\n");
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_NE(late.err.find("script line 2: until screen Client 0.5: timed out after 0.5 s\n"),
            std::string::npos)
      << late.err;
}

TEST_F(ViewerProgram, TapsAreBlockedByHiddenOrCoveredControls) {
  // While the connection check runs, the overlay covers the screen.
  auto covered = run("tap Confirm\n");
  EXPECT_EQ(covered.exitCode, 1);
  EXPECT_NE(covered.err.find("Canvas/Confirm is covered by Canvas/Loader"), std::string::npos)
      << covered.err;
  // Waiting for idle first lets the overlay go, so the tap is refused because the control is
  // hidden and not because it is covered.
  auto hidden = run("until idle 20\ntap PromoClose\n");
  EXPECT_EQ(hidden.exitCode, 1);
  EXPECT_NE(hidden.err.find("PromoClose is hidden"), std::string::npos) << hidden.err;
}

// What benchmarks read: the frames' wall times, one line a measure; with a tap, the frame that
// handles it is the first one measured.
TEST_F(ViewerProgram, MeasurePrintsTheTimesOfItsFrames) {
  auto r =
      run("until idle 20\nmeasure 30 start\nmeasure 1 one\nmeasure 1 opening tap Info\n"
          "expect visible AboutUs\nmeasure 0 none\n");
  // The 1 comes from the last line: measure 0 passes parsing and fails only when it runs, after
  // the earlier measures have printed their times.
  EXPECT_EQ(r.exitCode, 1);
  for (const char* line : {"measure start: 30 frames, median ", "measure one: 1 frames, median ",
                           "measure opening: 1 frames, median "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.out.find(" ms, mean "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("script line 6: measure 0 none: measure takes at least one frame"),
            std::string::npos)
      << r.err;
  // The misspelt tap is likewise found when the line runs, hence 1 where an unknown command gives
  // 2.
  auto misspelt = run("until idle 20\nmeasure 1 opening tip Info\n");
  EXPECT_EQ(misspelt.exitCode, 1);
  EXPECT_NE(misspelt.err.find("takes only \"tap OBJECT\""), std::string::npos) << misspelt.err;
}

TEST_F(ViewerProgram, TheAboutAddressComesFromTheEnvironment) {
  auto r =
      test::runViewer({.server = server.rootUrl(),
                       .dataDir = dir / "data",
                       .script = "until idle 20\ntap Info\nexpect visible AboutUs\ntap AboutUsWeb\n"
                                 "expect browser https://about.example/us\n",
                       .env = {"OVRENTA_ABOUT_URL=https://about.example/us"}});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.log;
}

TEST_F(ViewerProgram, StartsOverADamagedSettingsFileAndWhatAKilledRunLeft) {
  const auto data = dir / "data";
  // Creates the parent folders as well; the streams below can create files but not folders.
  std::filesystem::create_directories(data / "ovrenta/assets/1/10.download");
  std::ofstream(data / "settings.db") << "garbage where the settings were";
  std::ofstream(data / "ovrenta/ovrenta.db.download.part") << "half a catalogue";
  std::ofstream(data / "ovrenta/assets/1/10.download/campaign.jpg") << "staged";
  auto r =
      run("until idle 20\nexpect screen Main\nexpect text DbVersion \"Db V.2\"\n"
          "expect key ShowPromo 1\nexpect nofile ovrenta/ovrenta.db.download.part\n"
          "expect nofile ovrenta/assets/1/10.download\n");
  EXPECT_EQ(r.exitCode, 0) << r.err << r.log;
  EXPECT_TRUE(r.logHas("warning: removed the leftover " +
                       (data / "ovrenta/ovrenta.db.download.part").string()))
      << r.log;
  EXPECT_TRUE(r.logHas("warning: settings: ")) << r.log;
  bool kept = false;
  // The damaged settings file must be kept under a new name. Only the start of that name is known
  // here, so the folder is searched for it.
  for (const auto& entry : std::filesystem::directory_iterator(data))
    kept = kept || entry.path().filename().string().starts_with("settings.db.corrupt-");
  EXPECT_TRUE(kept);
}

// A data folder given relative to where the viewer starts works as an absolute one does, the
// camera view's target database included (the tracker loads databases by absolute paths only).
TEST(ViewerDataFolder, ARelativeDataFolderReachesTheCameraViewWithItsTargets) {
  test::TempDir dir{"relative-data"};
  auto published = test::publishFixtureTree(dir / "tree");
  ASSERT_EQ(published.exitCode, 0) << published.err;
  test::ServerProcess server;
  ASSERT_TRUE(server.start(dir / "tree"));
  std::ofstream(dir / "walk.script")
      << "until idle 30\ntap PromoClose\ntype Enter luna\ntap Confirm\nuntil screen Client 10\n"
         "until idle 30\ntap Canvas/Campaigns/campaign0\nuntil screen Campaign 10\n"
         "until idle 60\ntap OpenAR\nuntil screen Augmented 10\nuntil log \"Dataset Load\" 20\n"
         "expect nolog \"Dataset Load Failed\"\nexpect file ovrenta/assets/1/10/dataset.xml\n";
  // The shell takes the first argument after its command string as $0, the folder to enter, and
  // the rest as "$@", the viewer with its options. Thus data, walk.script and viewer.log are all
  // relative to the temporary folder, and exec makes the exit code the viewer's own.
  auto r = test::runProcess(
      {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path().string(), test::viewerProgram().string(),
       "--headless", "--server", server.rootUrl(), "--data-dir", "data", "--script", "walk.script",
       "--log", "viewer.log", "--tracker", "scripted"},
      std::chrono::seconds(120));
  std::ifstream log(dir / "viewer.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(r.exitCode, 0) << r.err << "\n--- log ---\n" << text.str();
  // The script waits for "Dataset Load", which begins both the success and the failure message, so
  // the wait can end on either; this confirms that it was the success.
  EXPECT_NE(text.str().find("Dataset Loaded"), std::string::npos) << text.str();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data/settings.db"));
}

TEST_F(ViewerProgram, DumpShowsScreenObjectsKeysOverlayAndToasts) {
  std::filesystem::path file = dir / "dump.json";
  auto r = run("until idle 20\ndump " + file.string() + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.log;
  std::ifstream in(file);
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into a test failure.
  auto dump = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(dump.is_discarded());
  EXPECT_EQ(dump["screen"], "Main");
  EXPECT_EQ(dump["settings"]["ShowPromo"], "1");
  EXPECT_EQ(dump["overlay"]["shown"], false);
  EXPECT_TRUE(dump["toasts"].is_array());
  bool foundVersion = false;
  // Searches the object tree depth first. It is a std::function because the lambda has to call
  // itself by name. The JSON is const, so a lookup cannot add a missing key: each object must
  // carry name, components and children.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
    if (o["name"] == "DbVersion") {
      for (const auto& c : o["components"])
        if (c["kind"] == "Text") foundVersion = c["text"] == "Db V.2";
    }
    for (const auto& child : o["children"]) walk(child);
  };
  for (const auto& root : dump["objects"]) walk(root);
  EXPECT_TRUE(foundVersion);
}

}  // namespace
}  // namespace ovrenta
