/*
 * Drives Common's connection check, overlay, panels and picture loading through a real app
 * runtime. For the connection tests a local server answers the version request, and the layout
 * puts a Probe beside Common: its start begins the check and its entry methods record the outcome.
 * The fixture's start must run before a screen is loaded, because it writes the reply, builds the
 * app and registers the Probe; the tests then step frames until the dispatch arrives. The LoadJPG
 * test needs no server and calls Common directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppHarness.h"
#include "app/Common.h"
#include "app/ScreenEntries.h"
#include "platform/media/Picture.h"
#include "platform/ui/Widgets.h"
#include "platform/video/VideoPlayer.h"
#include "serve/ContentServer.h"

namespace ovrenta {
namespace {

using test::AppHarness;

// Stands in for a screen controller: starts the check for its screen code and
// records what the dispatch hands over.
class Probe : public Component, public MainEntry, public ClientEntry, public CampaignEntry {
 public:
  int scene = Common::MAIN;
  int calls = 0;
  // Stays -1 for the client and campaign entries, which are handed no version. The main entry gets
  // 0 when the check fails, so the two cases can be told apart.
  int version = -1;
  bool connected = false;
  int entry = -1;
  // Starts true, so the test's check on it passes only if a dispatch really ran with the overlay
  // already closed.
  bool loaderShownAtDispatch = true;

  void start() override { object().getComponent<Common>()->hasConnection(true, scene); }
  void loadDatabase(int v, bool c) override { note(Common::MAIN, v, c); }
  void downloadImage(bool c) override { note(Common::CLIENT, -1, c); }
  void downloadContent(bool c) override { note(Common::CAMPAIGN, -1, c); }

 private:
  void note(int which, int v, bool c) {
    ++calls;
    entry = which;
    version = v;
    connected = c;
    // Read inside the callback: looked at later, a closed overlay would not show whether it closed
    // before or after the hand-over.
    loaderShownAtDispatch = object().getComponent<Common>()->loaderShown();
  }
};

// Common and Probe share one object because Probe::start looks for Common on its own object. The
// scene number is spliced in as text and reaches the Probe through its registered field. The three
// panels start inactive, so a test that finds one active knows it was switched on.
nlohmann::json screenLayout(int scene) {
  return nlohmann::json::parse(R"({"objects": [
    {"name": "Common", "components": [
      {"kind": "Common", "Loader": "Canvas/Loader", "Brenhald": "Canvas/AboutUs", "Video": "Canvas/Video"},
      {"kind": "Probe", "scene": )" +
                               std::to_string(scene) + R"(}]},
    {"name": "Canvas", "components": [{"kind": "Canvas"}], "rect": {}, "children": [
      {"name": "AboutUs", "active": false, "rect": {}},
      {"name": "Video", "active": false, "rect": {}, "components": [{"kind": "Animator"}],
       "children": [{"name": "Player", "components": [{"kind": "VideoPlayer"}]}]},
      {"name": "Loader", "active": false, "rect": {}, "children": [
        {"name": "LoaderText", "rect": {}, "components": [{"kind": "Text"}]},
        {"name": "LoaderProgress", "active": false, "rect": {}, "components": [{"kind": "Text"}]}]}
    ]}]})");
}

struct ConnectionTest : ::testing::Test {
  // Declared first and so destroyed last: the server that serves this folder is gone before the
  // folder is.
  test::TempDir tree{"tree"};
  std::unique_ptr<AppHarness> app;
  std::unique_ptr<ContentServer> server;

  void start(const std::string& versionBody, std::vector<FaultRule> faults = {},
             HttpOptions http = {}) {
    std::ofstream(tree / "version.php") << versionBody;
    // A second call keeps the running server; the reply file, the faults and the app are replaced.
    if (!server) {
      server = std::make_unique<ContentServer>(tree.path());
      ASSERT_TRUE(server->start());
    }
    server->setFaults(std::move(faults));
    app = std::make_unique<AppHarness>(http);
    // Has to come before a layout is loaded. The registry belongs to the app just built, so each
    // new app needs the kind again.
    app->runtime->registry().add<Probe>("Probe").field("scene", &Probe::scene);
    app->runtime->setConfig("server", server->rootUrl());
  }

  // Looked up on each call, since a new app or screen brings a new Probe and a kept reference
  // would dangle.
  Probe& probe() { return *app->runtime->scene().find("Common")->getComponent<Probe>(); }
};

// A reply counts only with a good status and a body that is one int, with white space around it
// allowed: " -7 " gives -7, while "4.2", "42abc" and an empty body are refused, as is 2147483648,
// one past the largest 32-bit int. After a failure the main screen is handed version 0 and a toast
// appears; the client and campaign screens are just told they are not connected.
TEST_F(ConnectionTest, ReplyDecidesConnectedAndVersion) {
  struct Case {
    std::string body;
    int status;  // 0: the file as it is
    int scene;
    bool connected;
    int version;
    bool toast;
  } cases[] = {
      {"42\n", 0, Common::MAIN, true, 42, false},
      {" -7 ", 0, Common::MAIN, true, -7, false},
      {"4.2", 0, Common::MAIN, false, 0, true},
      {"42abc", 0, Common::MAIN, false, 0, true},
      {"", 0, Common::MAIN, false, 0, true},
      {"2147483648", 0, Common::MAIN, false, 0, true},
      {"7", 500, Common::MAIN, false, 0, true},
      {"4.2", 0, Common::CLIENT, false, -1, false},
      {"9", 404, Common::CAMPAIGN, false, -1, false},
      {"9", 0, Common::CAMPAIGN, true, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("body \"" + c.body + "\" status " + std::to_string(c.status) + " screen " +
                 std::to_string(c.scene));
    std::vector<FaultRule> faults;
    if (c.status != 0) faults.push_back(FaultRule{.path = "/version.php", .status = c.status});
    start(c.body, faults);
    app->load(screenLayout(c.scene));
    ASSERT_TRUE(app->stepUntil([&] { return probe().calls > 0; }));
    // Stepping stops once a dispatch is seen, so this catches a second one made in the same frame.
    EXPECT_EQ(probe().calls, 1);
    EXPECT_EQ(probe().entry, c.scene);
    EXPECT_EQ(probe().connected, c.connected);
    EXPECT_EQ(probe().version, c.version);
    EXPECT_FALSE(probe().loaderShownAtDispatch);
    EXPECT_EQ(app->runtime->timesToasted(app->runtime->phrase("NoInternet")) > 0, c.toast);
    auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    // The server is shared by all the cases, so the last request is the one this case caused.
    EXPECT_NE(requests.back().find("GET /version.php?i="), std::string::npos);
  }
}

// The reply is good but comes after 6000 ms. The test waits up to 15 seconds, longer than that
// delay, so a client that sat the delay out would report connected and fail here.
TEST_F(ConnectionTest, StalledServerCountsAsOfflineAfterTheStallTimeOut) {
  start("42", {FaultRule{.path = "/version.php", .delayMs = 6000}}, HttpOptions{15, 1});
  app->load(screenLayout(Common::MAIN));
  ASSERT_TRUE(app->stepUntil([&] { return probe().calls > 0; }, std::chrono::seconds(15)));
  EXPECT_FALSE(probe().connected);
}

TEST_F(ConnectionTest, OverlayShowsCheckingUntilTheDispatch) {
  start("3");
  app->load(screenLayout(Common::CLIENT));
  app->runtime->frame();  // start: the check begins
  auto& common = *app->runtime->scene().find("Common")->getComponent<Common>();
  auto* text = app->runtime->scene().find("LoaderText", Inactive::Include)->getComponent<Text>();
  EXPECT_TRUE(common.loaderShown());
  EXPECT_EQ(text->text, app->runtime->phrase("Internet"));
  common.openLoader("Loading");  // already shown: the text stays
  EXPECT_EQ(text->text, app->runtime->phrase("Internet"));
  ASSERT_TRUE(app->stepUntil([&] { return probe().calls > 0; }));
  EXPECT_FALSE(common.loaderShown());
  // The dispatch has closed the overlay, so this time the new text is taken, unlike in the call
  // made while it was shown.
  common.openLoader("Loading");
  EXPECT_TRUE(common.loaderShown());
  EXPECT_EQ(text->text, app->runtime->phrase("Loading"));
}

TEST_F(ConnectionTest, EachScreenLoadAsksWithAFreshNumber) {
  start("1");
  for (int i = 0; i < 2; ++i) {
    app->load(screenLayout(Common::MAIN));
    ASSERT_TRUE(app->stepUntil([&] { return probe().calls > 0; }));
  }
  auto requests = server->requests();
  // One request for each load. They may differ only because of the number after "i=", as
  // everything else about the two loads is the same.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0], requests[1]);
}

TEST_F(ConnectionTest, PauseResumeAndQuitRaiseShowPromo) {
  start("1");
  app->load(screenLayout(Common::CLIENT));
  app->runtime->frame();
  auto& settings = app->runtime->settings();
  for (auto event : {0, 1, 2}) {
    // Lowered before each event, so that pausing, resuming and quitting each have to raise it;
    // otherwise the first would hide a failure of the other two.
    settings.setInt("ShowPromo", 0);
    if (event == 0) app->runtime->pause(true);
    if (event == 1) app->runtime->pause(false);
    if (event == 2) app->runtime->quit();
    EXPECT_EQ(settings.getInt("ShowPromo"), 1) << "event " << event;
  }
}

TEST_F(ConnectionTest, ActionsOpenPanelsVideoAndOnlyWebAddresses) {
  start("1");
  app->runtime->setConfig("aboutUrl", "https://example.org/about");
  // Not a web address, so openLanding must refuse it: the list of opened addresses below holds the
  // about page alone.
  app->runtime->setConfig("landingUrl", "javascript:alert(1)");
  app->load(screenLayout(Common::CLIENT));
  app->runtime->frame();
  auto& scene = app->runtime->scene();
  auto& common = *scene.find("Common")->getComponent<Common>();
  common.openAboutUS(true);
  EXPECT_TRUE(scene.find("AboutUs", Inactive::Include)->activeSelf());
  common.openAboutUS(false);
  EXPECT_FALSE(scene.find("AboutUs", Inactive::Include)->activeSelf());
  common.openVideo(true);
  auto* video = scene.find("Video", Inactive::Include);
  // Opening has two effects to check: the Animator's flag on the panel and the player on its child
  // object. Closing must undo both.
  EXPECT_TRUE(video->getComponent<Animator>()->getBool("isOpen"));
  EXPECT_TRUE(video->getComponentInChildren<VideoPlayer>(Inactive::Include)->isPlaying());
  common.openVideo(false);
  EXPECT_FALSE(video->getComponent<Animator>()->getBool("isOpen"));
  EXPECT_FALSE(video->getComponentInChildren<VideoPlayer>(Inactive::Include)->isPlaying());
  common.openBrenhald();
  common.openLanding();
  EXPECT_EQ(app->runtime->handlers().openedUrls(),
            std::vector<std::string>{"https://example.org/about"});
  EXPECT_TRUE(app->log.contains("refused to open non-web address"));
  EXPECT_GT(app->runtime->timesToasted(app->runtime->phrase("PageCannotOpen")), 0u);
  common.openMain();
  app->runtime->frame();
  EXPECT_EQ(app->runtime->screenName(), "Main");
}

TEST(LoadJPG, MissingFileGivesNothingQuietlyAndABrokenOneAnErrorLine) {
  AppHarness app;
  app.runtime->registry().add<Probe>("Probe");
  auto& o = app.runtime->scene().createObject("Common");
  // Made by hand with no layout and no frame run, so LoadJPG is tried without relying on anything
  // start sets up.
  auto& common =
      static_cast<Common&>(o.addComponent(app.runtime->registry().create("Common"), "Common"));
  std::size_t before = app.log.lines().size();
  EXPECT_EQ(common.LoadJPG((app.dir / "missing.jpg").string()), nullptr);
  EXPECT_EQ(app.log.lines().size(), before);

  std::ofstream(app.dir / "broken.jpg") << "not a picture";
  EXPECT_EQ(common.LoadJPG((app.dir / "broken.jpg").string()), nullptr);
  ASSERT_EQ(app.log.lines().size(), before + 1);
  EXPECT_EQ(app.log.lines().back().level, LogLevel::Error);
  EXPECT_NE(app.log.lines().back().text.find("broken.jpg"), std::string::npos);

  // 3 x 2 pixels of 4 bytes each make 24 bytes. The sides differ so that a swapped width and
  // height would show.
  Picture p{3, 2, PixelBytes(3 * 2 * 4, 200)};
  auto png = encodePng(p);
  ASSERT_TRUE(png);
  std::ofstream(app.dir / "ok.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  auto loaded = common.LoadJPG((app.dir / "ok.png").string());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 3);
  EXPECT_EQ(loaded->height, 2);
}

}  // namespace
}  // namespace ovrenta
