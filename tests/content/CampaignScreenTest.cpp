// The campaign screen end to end: the version rule, the content chain with
// its target and extra assets, the marker, removal and the screen's actions,
// with the server's request log as the witness.
#include <gtest/gtest.h>

#include "content/ContentScreens.h"

namespace ovrenta::test {
namespace {

// Builds the rows in memory; nothing reaches the server or the store until a test publishes or
// writes them. Each campaign leads the screen down a different path. Only Spring's own version
// follows the parameter, while the catalogue's version stays 5. With the default of 1, Spring's
// marker must read "1" after a complete chain.
CatalogueWriter campaignCatalogue(std::int64_t springVersion = 1) {
  CatalogueWriter c;
  c.setVersion(5);
  c.addClient({.id = 1, .nombre = "Luna Café", .codigo = "luna"});
  c.addCampaign({.id = 10,
                 .idEmpresa = 1,
                 .nombre = "Spring",
                 .codigo = "spring",
                 .version = springVersion,
                 .urlTarget = "https://example.com/spring"});
  c.addCampaign({.id = 14, .idEmpresa = 1, .nombre = "Empty", .codigo = "empty"});
  c.addCampaign({.id = 15, .idEmpresa = 1, .nombre = "Bad", .codigo = "bad"});
  c.addCampaign({.id = 16,
                 .idEmpresa = 1,
                 .nombre = "Script",
                 .codigo = "js",
                 .urlTarget = "javascript:alert(1)"});
  // The two targets differ in how the asset becomes a file name: the image is requested as it
  // stands, while the model's "robot" is requested as robot_ANDROID.vexelpk, as kSpringChain
  // shows.
  c.addTarget(
      {.id = 100, .idcampana = 10, .nombre = "poster", .tipo = "image", .asset = "poster.jpg"});
  c.addTarget({.id = 101, .idcampana = 10, .nombre = "robot", .tipo = "model", .asset = "robot"});
  c.addExtra({.id = 1000,
              .targetId = 100,
              .campaignId = 10,
              .tipo = "Link",
              .asset = "web.png",
              .propiedad = "https://example.com/web"});
  // No target row, one extra video in a target folder of its own.
  c.addExtra({.id = 1400, .targetId = 140, .campaignId = 14, .tipo = "Video", .asset = "clip.mp4"});
  // The asset holds a path separator, so the chain has to stop at this target, after the
  // campaign's three fixed files.
  c.addTarget(
      {.id = 150, .idcampana = 15, .nombre = "evil", .tipo = "video", .asset = "../evil.mp4"});
  c.addTarget({.id = 160, .idcampana = 16, .nombre = "js", .tipo = "image", .asset = "js.jpg"});
  return c;
}

// The exact order of Spring's requests: the campaign's own three files, then the targets, then the
// extra. Targets and extras lie under a target's id, so web.png, whose targetId is 100, comes from
// folder 100 after 101 has been served. Tests compare against the whole list, so a changed row in
// the catalogue needs a change here too.
const std::vector<std::string> kSpringChain = {"/db/assets/1/10/campaign.jpg",
                                               "/db/assets/1/10/dataset.dat",
                                               "/db/assets/1/10/dataset.xml",
                                               "/db/assets/1/10/100/poster.jpg",
                                               "/db/assets/1/10/101/robot_ANDROID.vexelpk",
                                               "/db/assets/1/10/100/web.png"};

class CampaignScreen : public ContentScreens {
 protected:
  std::filesystem::path spring() { return assets() / "1/10"; }

  // Adds the model and the video that the catalogue's rows refer to. The model's 5000 bytes
  // matter: the overlay test expects them to be shown as 4.9 KB.
  void publishAll(const CatalogueWriter& catalogue) {
    publish(catalogue);
    serveFile("db/assets/1/10/101/robot_ANDROID.vexelpk", std::string(5000, 'g'));
    serveFile("db/assets/1/14/140/clip.mp4", "not really a video");
  }

  // Spring as an earlier chain left it, with `marker` as its marker text.
  void storeSpring(const std::string& marker) {
    // The files are copied from the served tree, so publishAll must have run before this.
    std::filesystem::create_directories(spring());
    for (const auto& path : kSpringChain) {
      // The leading slash has to go, because joining an absolute path would discard tree()
      // altogether. Taking the file name alone turns /db/assets/1/10/100/poster.jpg into
      // poster.jpg, which is the flat layout of the store.
      std::filesystem::copy_file(tree() / path.substr(1),
                                 spring() / std::filesystem::path(path).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    writeFile(spring() / "downloaded.txt", marker);
    writeFile(spring() / "thumb.jpg", "the client screen's thumbnail");
    // No catalogue row names this file, so whether it is still there tells a kept folder from a
    // replaced one.
    writeFile(spring() / "stale.bin", "from the older version");
  }

  // Pins the return to the start screen between 2.9 and 3.1 seconds. The waits count from where
  // these lines stand in the script, so they must follow closely on the step that detects the
  // failure.
  static std::string afterThreeSeconds(const std::string& screen) {
    return "wait 2.9\nexpect screen " + screen + "\nwait 0.2\nexpect screen Main\n";
  }
};

// A first visit with an empty store, where the request log, the viewer's log, the stored files and
// the scene dump must all agree on the same six files.
TEST_F(CampaignScreen, FetchesEveryFileInChainOrderAndWritesTheMarkerLast) {
  publishAll(campaignCatalogue());
  auto r = run(openCode("spring", "Campaign") + "until idle 20\nexpect hidden Loader\n" +
               "expect notoast ErrorConexion\ndump " + dumpPath("campaign.json") + "\n");
  EXPECT_RAN(r);
  // Reading the log also moves its position forward, so the result is kept: a second call would
  // return only later requests.
  auto fetched = contentRequests();
  std::vector<std::string> paths;
  for (const auto& f : fetched) paths.push_back(f.path);
  // This has to be an assertion that stops the test, since the checks below index into the list.
  ASSERT_EQ(paths, kSpringChain);
  // The campaign picture alone goes without the cache-busting suffix.
  EXPECT_EQ(fetched[0].query, "");
  // The value after the prefix is left open, so only the start of the query is compared; rfind
  // with position 0 matches nowhere but at the start.
  for (std::size_t i = 1; i < fetched.size(); ++i)
    EXPECT_EQ(fetched[i].query.rfind("?i%20=%20", 0), 0u) << fetched[i].path;
  for (const auto& path : kSpringChain)
    EXPECT_TRUE(r.logHas("info: " + server.rootUrl() + path.substr(1))) << path;
  EXPECT_TRUE(r.logHas("info: https://example.com/spring"));

  // Stored flat in the campaign folder, the model under its longer name.
  for (const char* name : {"campaign.jpg", "dataset.dat", "dataset.xml", "poster.jpg",
                           "robot_ANDROID.vexelpk", "web.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(spring() / name)) << name;
  }
  // Neither the server's folder per target nor the model's bare asset name may appear in the
  // store.
  EXPECT_FALSE(std::filesystem::exists(spring() / "100"));
  EXPECT_FALSE(std::filesystem::exists(spring() / "robot"));
  EXPECT_EQ(readFile(spring() / "downloaded.txt"), "1");
  // A marker older than some file could vouch for a chain that had not ended. Equal times are
  // accepted, because the loop also meets the marker itself and quick writes can share a
  // timestamp.
  auto marked = std::filesystem::last_write_time(spring() / "downloaded.txt");
  for (const auto& entry : std::filesystem::directory_iterator(spring()))
    EXPECT_LE(entry.last_write_time(), marked) << entry.path();

  auto dump = readDump("campaign.json");
  auto picture = component(dump, "Canvas/CampaignImage", "RawImage");
  // The texture must come from the stored copy, not straight from the reply.
  EXPECT_EQ(picture["texture"]["source"], (spring() / "campaign.jpg").string());
  auto fitter = component(dump, "Canvas/CampaignImage", "AspectRatioFitter");
  EXPECT_NEAR(
      fitter["aspectRatio"].get<double>(),
      picture["texture"]["width"].get<double>() / picture["texture"]["height"].get<double>(), 1e-4);
  // Three campaign files, two targets and one extra make six.
  EXPECT_EQ(dump["overlay"]["progress"], "6 / 6");
}

// Each case stores a marker, offers a catalogue version and says whether the chain should run.
// Marker 3 is refreshed by version 4 but not by 3 or 2, and not by 4 when offline. A marker that
// is no number, "abc", counts as older than 3.
TEST_F(CampaignScreen, FetchesAgainOnlyWhenTheCatalogueVersionRoseAndAConnectionIsThere) {
  struct Case {
    std::string marker;
    std::int64_t catalogue;
    bool connected;
    bool fetched;
  } cases[] = {
      {"3", 3, true, false}, {"3", 4, true, true},   {"3", 4, false, false},
      {"3", 2, true, false}, {"abc", 3, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("marker " + c.marker + " catalogue " + std::to_string(c.catalogue) +
                 (c.connected ? " connected" : " offline"));
    // The server and its tree carry on between cases, but the store must not, or one case's marker
    // and files would decide the next.
    std::filesystem::remove_all(data());
    publishAll(campaignCatalogue(c.catalogue));
    // The stored catalogue lets the offline case find the code and its version without a server.
    ASSERT_TRUE(campaignCatalogue(c.catalogue).write(base() / "ovrenta.db"));
    storeSpring(c.marker);
    // Drops what was logged so far, so that the comparison below sees this run alone.
    contentRequests();
    auto r = run(openCode("spring", "Campaign") + "until idle 20\nexpect hidden Loader\n" +
                     "dump " + dumpPath("campaign.json") + "\n",
                 c.connected ? "" : kOffline);
    EXPECT_RAN(r);
    // The log shows the marker's text as stored, so "abc" appears unconverted.
    EXPECT_TRUE(
        r.logHas("info: newVersion=" + std::to_string(c.catalogue) + " curVersion=" + c.marker));
    EXPECT_EQ(contentPaths(), c.fetched ? kSpringChain : std::vector<std::string>{});
    // A refresh replaces the older files instead of adding to them, so the stale file goes exactly
    // when something was fetched.
    EXPECT_EQ(std::filesystem::exists(spring() / "stale.bin"), !c.fetched);
    // Not part of the chain, the thumbnail stays whichever version is stored.
    EXPECT_EQ(readFile(spring() / "thumb.jpg"), "the client screen's thumbnail");
    EXPECT_FALSE(std::filesystem::exists(assets() / "1/10.download"));
    EXPECT_EQ(readFile(spring() / "downloaded.txt"),
              c.fetched ? std::to_string(c.catalogue) : c.marker);
    auto picture = component(readDump("campaign.json"), "Canvas/CampaignImage", "RawImage");
    EXPECT_EQ(picture["texture"]["source"], (spring() / "campaign.jpg").string());
  }
}

// On a first visit there is no older version to fall back on, so a failure in the third file sends
// the person back to the start screen.
TEST_F(CampaignScreen, AnErrorOnTheDescriptionFileLeavesNoMarkerAndNothingToShowOffline) {
  publishAll(campaignCatalogue());
  ASSERT_TRUE(server.setFaults(
      nlohmann::json::array({{{"path", "/db/assets/1/10/dataset.xml"}, {"status", 500}}})));
  auto r =
      run(openCode("spring", "Campaign") + "until log \"download failed\" 20\n" +
          "expect toast ErrorConexion\nexpect visible Loader\n" + afterThreeSeconds("Campaign"));
  EXPECT_RAN(r);
  // The list ends with the failing file: it is not requested twice, and no target is requested
  // after it.
  EXPECT_EQ(contentPaths(),
            (std::vector<std::string>{"/db/assets/1/10/campaign.jpg", "/db/assets/1/10/dataset.dat",
                                      "/db/assets/1/10/dataset.xml"}));
  // What arrived before the failure stays in the folder. Only the absent marker says that the
  // campaign is incomplete, which the offline run below depends on.
  EXPECT_TRUE(std::filesystem::exists(spring() / "campaign.jpg"));
  EXPECT_TRUE(std::filesystem::exists(spring() / "dataset.dat"));
  EXPECT_FALSE(std::filesystem::exists(spring() / "downloaded.txt"));

  auto offline = run(openCode("spring", "Campaign") +
                         "frames 2\nexpect toast NoInternet2\nexpect hidden Loader\n" +
                         afterThreeSeconds("Campaign"),
                     kOffline);
  EXPECT_RAN(offline);
  // Without a marker the offline visit ends before any versions are compared.
  EXPECT_FALSE(offline.logHas("newVersion="));
}

// Unlike a failed first visit, a failed refresh still shows the toast but hides the loader and
// stays on the screen, because a complete version 3 is stored.
TEST_F(CampaignScreen, AFailedRefreshKeepsTheOlderVersionWholeAndUsableOffline) {
  publishAll(campaignCatalogue(4));
  ASSERT_TRUE(campaignCatalogue(4).write(base() / "ovrenta.db"));
  storeSpring("3");
  const std::string olderPicture = readFile(spring() / "campaign.jpg");
  // Must come after storeSpring, which copies this file. It is fifth in the chain, so four newer
  // files have already arrived when the refresh fails and must not mix with the older ones.
  std::filesystem::remove(tree() / "db/assets/1/10/101/robot_ANDROID.vexelpk");
  auto r = run(openCode("spring", "Campaign") + "until log \"download failed\" 20\n" +
               "until idle 20\nexpect toast ErrorConexion\nexpect hidden Loader\n" +
               "wait 3.5\nexpect screen Campaign\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: download failed: " + server.rootUrl() +
                       "db/assets/1/10/101/robot_ANDROID.vexelpk"))
      << r.log;
  EXPECT_EQ(readFile(spring() / "downloaded.txt"), "3");
  EXPECT_EQ(readFile(spring() / "campaign.jpg"), olderPicture);
  // The stored picture was copied from the served tree, so this file is the clearer sign that the
  // older folder was left alone.
  EXPECT_EQ(readFile(spring() / "stale.bin"), "from the older version");
  EXPECT_FALSE(std::filesystem::exists(assets() / "1/10.download"));

  // The marker still says 3 while the catalogue says 4, yet without a connection the older version
  // opens normally. The wait of 3.5 seconds outlasts the three-second return that follows a
  // failure.
  auto offline = run(openCode("spring", "Campaign") + "until idle 20\nexpect hidden Loader\n" +
                         "expect notoast NoInternet2\nwait 3.5\nexpect screen Campaign\n" +
                         "dump " + dumpPath("offline.json") + "\n",
                     kOffline);
  EXPECT_RAN(offline);
  auto picture = component(readDump("offline.json"), "Canvas/CampaignImage", "RawImage");
  EXPECT_EQ(picture["texture"]["source"], (spring() / "campaign.jpg").string());
}

// Extras are optional where targets are not: a failed one is logged, but the chain goes on to
// write the marker and no error is shown.
TEST_F(CampaignScreen, AnExtraThatCannotBeFetchedIsLeftOutAndFetchedOnTheNextVisit) {
  publishAll(campaignCatalogue());
  ASSERT_TRUE(server.setFaults(
      nlohmann::json::array({{{"path", "/db/assets/1/10/100/web.png"}, {"status", 503}}})));
  auto r = run(openCode("spring", "Campaign") + "until idle 20\nexpect hidden Loader\n" +
               "expect notoast ErrorConexion\nwait 3.5\nexpect screen Campaign\n");
  EXPECT_RAN(r);
  EXPECT_EQ(contentPaths(), kSpringChain);
  EXPECT_TRUE(
      r.logHas("error: download failed: " + server.rootUrl() + "db/assets/1/10/100/web.png"))
      << r.log;
  EXPECT_EQ(readFile(spring() / "downloaded.txt"), "1");
  EXPECT_TRUE(std::filesystem::exists(spring() / "poster.jpg"));
  EXPECT_FALSE(std::filesystem::exists(spring() / "web.png"));

  // Offline the campaign opens with what arrived.
  auto offline =
      run(openCode("spring", "Campaign") + "until idle 20\nexpect notoast NoInternet2\n", kOffline);
  EXPECT_RAN(offline);

  // An empty list clears the fault, so the next visit can succeed.
  ASSERT_TRUE(server.setFaults(nlohmann::json::array()));
  auto again = run(openCode("spring", "Campaign") + "until idle 20\nexpect hidden Loader\n");
  EXPECT_RAN(again);
  // The marker already equals the catalogue's version 1, so only the missing extra is requested,
  // not the whole chain.
  EXPECT_EQ(contentPaths(), std::vector<std::string>{"/db/assets/1/10/100/web.png"});
  EXPECT_TRUE(std::filesystem::exists(spring() / "web.png"));
}

// Each file is one byte over its limit: 33554433 against 33554432 for the picture, and 134217729
// against 134217728 for the description file.
TEST_F(CampaignScreen, AFileOverTheLimitOfItsKindEndsTheChainAndLeavesNothing) {
  struct Case {
    std::string served;  // below db/assets/1/10/
    std::uintmax_t size;
    std::uint64_t limit;
  } cases[] = {
      {"campaign.jpg", (32u << 20) + 1, 32u << 20},
      {"dataset.xml", (128u << 20) + 1, 128u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served);
    std::filesystem::remove_all(data());
    // Publishing again also restores campaign.jpg to its normal size; otherwise the second case
    // would stop there and never reach dataset.xml.
    publishAll(campaignCatalogue());
    // Sparse: the size is what counts, not the bytes.
    std::filesystem::resize_file(tree() / "db/assets/1/10" / c.served, c.size);
    auto r = run(openCode("spring", "Campaign") + "until log \"download failed\" 20\n" +
                 "expect toast ErrorConexion\n" + afterThreeSeconds("Campaign"));
    EXPECT_RAN(r);
    EXPECT_TRUE(
        r.logHas("error: download failed: " + server.rootUrl() + "db/assets/1/10/" + c.served))
        << r.log;
    EXPECT_TRUE(r.logHas("reply larger than the limit of " + std::to_string(c.limit) + " bytes"))
        << r.log;
    // Neither the finished name nor the partial file beside it may remain.
    EXPECT_FALSE(std::filesystem::exists(spring() / c.served));
    EXPECT_FALSE(std::filesystem::exists(spring() / (c.served + ".part")));
    EXPECT_FALSE(std::filesystem::exists(spring() / "downloaded.txt"));
  }
}

// The extra's folder comes from its own targetId, so 140 is requested although no target row has
// that id.
TEST_F(CampaignScreen, ACampaignWithoutTargetsGoesOnToItsExtrasAndTheMarker) {
  publishAll(campaignCatalogue());
  auto r = run(openCode("empty", "Campaign") + "until idle 20\nexpect hidden Loader\n");
  EXPECT_RAN(r);
  EXPECT_EQ(contentPaths(), (std::vector<std::string>{
                                "/db/assets/1/14/campaign.jpg", "/db/assets/1/14/dataset.dat",
                                "/db/assets/1/14/dataset.xml", "/db/assets/1/14/140/clip.mp4"}));
  EXPECT_EQ(readFile(assets() / "1/14/downloaded.txt"), "1");
  EXPECT_TRUE(std::filesystem::exists(assets() / "1/14/clip.mp4"));
}

TEST_F(CampaignScreen, AnAssetThatIsNotAPlainFileNameEndsTheChainLikeAFailedDownload) {
  publishAll(campaignCatalogue());
  auto r = run(openCode("bad", "Campaign") + "until log \"not a plain file name\" 20\n" +
               "expect toast ErrorConexion\n" + afterThreeSeconds("Campaign"));
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: asset \"../evil.mp4\" is not a plain file name")) << r.log;
  // The name is rejected before a request is made, so the log holds just the three fixed files.
  EXPECT_EQ(contentPaths(),
            (std::vector<std::string>{"/db/assets/1/15/campaign.jpg", "/db/assets/1/15/dataset.dat",
                                      "/db/assets/1/15/dataset.xml"}));
  EXPECT_FALSE(std::filesystem::exists(assets() / "1/15/downloaded.txt"));
  // Searches the test's whole folder, because "../evil.mp4" joined to the campaign's folder would
  // land one level above it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename(), "evil.mp4") << entry.path();
}

// Entry 1 of the menu opens the about panel and must leave the marker in place; entry 0 removes
// the folder. The last waits put the return to the start screen between 3.3 and 3.6 seconds after
// the second removal.
TEST_F(CampaignScreen, TheMenuRemovesTheContentOnlyForItsRemovalLabel) {
  publishAll(campaignCatalogue());
  auto r = run(
      openCode("spring", "Campaign") + "until idle 20\n" +
      "select Options 1\nexpect visible AboutUs\nexpect file ovrenta/assets/1/10/downloaded.txt\n" +
      "expect notoast Eliminado\n" +
      "select Options 0\nexpect toast Eliminado\nexpect nofile ovrenta/assets/1/10\n" +
      // A second removal finds no folder and changes nothing.
      "select Options 0\n" + "wait 3.3\nexpect screen Campaign\nwait 0.3\nexpect screen Main\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("info: nothing to remove at " + spring().string()));
  EXPECT_FALSE(std::filesystem::exists(spring()));
  // Removal stops at the campaign: the client's folder above it stays.
  EXPECT_TRUE(std::filesystem::exists(assets() / "1"));
}

// The client has four campaigns. Offline, the removed one is hidden and three remain, but the
// others keep their positions, so campaign1 still reads Empty. With a connection all four are
// listed again.
TEST_F(CampaignScreen, ARemovedCampaignIsMissingFromTheClientScreenOfflineAndBackOnline) {
  publishAll(campaignCatalogue());
  auto r = run(openCode("luna", "Client") + "until idle 20\nexpect children Canvas/Campaigns 4\n" +
               "tap Canvas/Campaigns/campaign0\nuntil screen Campaign 10\nuntil idle 20\n" +
               "select Options 0\nuntil screen Main 10\n");
  EXPECT_RAN(r);
  const std::string names = "Canvas/Campaigns/campaign1/Frame/Card/Caption/Name";
  auto offline = run(openCode("luna", "Client") + "until idle 20\n" +
                         "expect children Canvas/Campaigns 3\nexpect text " + names + " Empty\n" +
                         "expect hidden Canvas/Campaigns/campaign0\n",
                     kOffline);
  EXPECT_RAN(offline);
  auto online =
      run(openCode("luna", "Client") + "until idle 20\nexpect children Canvas/Campaigns 4\n");
  EXPECT_RAN(online);
}

// The same button leads to two places, so the campaign is reached once by tapping it in the
// client's list and once by its own code.
TEST_F(CampaignScreen, BackGoesToTheClientScreenOnlyWhenItCameFromThere) {
  publishAll(campaignCatalogue());
  auto viaClient = run(openCode("luna", "Client") + "until idle 20\n" +
                       "tap Canvas/Campaigns/campaign0\nuntil screen Campaign 10\nuntil idle 20\n" +
                       "tap Back\nuntil screen Client 10\n");
  EXPECT_RAN(viaClient);
  auto viaCode =
      run(openCode("spring", "Campaign") + "until idle 20\nexpect key code_Type Campaign\n" +
          "tap Back\nuntil screen Main 10\n");
  EXPECT_RAN(viaCode);
}

TEST_F(CampaignScreen, OnlyHttpTargetPagesReachTheBrowser) {
  publishAll(campaignCatalogue());
  auto web = run(openCode("spring", "Campaign") + "until idle 20\ntap OpenTargets\n" +
                 "expect browser https://example.com/spring\nexpect notoast PageCannotOpen\n");
  EXPECT_RAN(web);
  // Refused, the page is not opened and the person is told so.
  auto script = run(openCode("js", "Campaign") + "until idle 20\ntap OpenTargets\n" +
                    "expect toast PageCannotOpen\ndump " + dumpPath("js.json") + "\n");
  EXPECT_RAN(script);
  // The address is logged even when it is refused, so the log line alone does not show that a page
  // was opened; the empty browser list does.
  EXPECT_TRUE(script.logHas("info: javascript:alert(1)"));
  EXPECT_TRUE(script.logHas("error: ")) << script.log;
  EXPECT_EQ(readDump("js.json")["browser"], nlohmann::json::array());
}

// Stalling the fifth file for three seconds holds the overlay still long enough to be dumped in
// the middle of the chain. The final wait lets the download finish.
TEST_F(CampaignScreen, TheOverlayShowsTheFileOfTheChainAndItsBytes) {
  publishAll(campaignCatalogue());
  ASSERT_TRUE(server.setFaults(nlohmann::json::array(
      {{{"path", "/db/assets/1/10/101/robot_ANDROID.vexelpk"}, {"stallMs", 3000}}})));
  auto r = run(openCode("spring", "Campaign") + "until log robot_ANDROID 20\nframes 200\n" +
               "expect visible LoaderProgress\ndump " + dumpPath("stalled.json") + "\n" +
               "until idle 20\n");
  EXPECT_RAN(r);
  std::string progress = readDump("stalled.json")["overlay"]["progress"];
  // The bytes received so far depend on the moment of the dump, so only the text around them is
  // checked: file 5 of 6, and a total of 5000 / 1024 = 4.88, shown as 4.9 KB.
  EXPECT_EQ(progress.rfind("5 / 6 - ", 0), 0u) << progress;
  EXPECT_NE(progress.find(" / 4.9 KB"), std::string::npos) << progress;
}

}  // namespace
}  // namespace ovrenta::test
