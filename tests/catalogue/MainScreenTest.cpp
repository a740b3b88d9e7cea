// The start screen end to end: the real viewer, headless, against a real
// content server whose request log tells what was fetched.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/store/SettingsStore.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/system/Phrases.h"
#include "publish/CatalogueWriter.h"
#include "publish/TreeWriter.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace ovrenta {
namespace {

using test::ViewerResult;

// The static object is filled on the first call and reused by later ones. run() starts the viewer
// in English too, so the tests can compare screen texts with the phrase file and need not repeat
// its wording.
std::string phrase(const std::string& name) {
  static Phrases phrases =
      *Phrases::load(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets/phrases/en.json");
  return phrases.text(name);
}

// "2026-12-22" for today plus `days`, in UTC as SQLite's date('now') sees it.
std::string day(int days) {
  // Days are added as 86400 seconds, which is exact in UTC because no clock change shifts it.
  // day(-1) is yesterday and day(0) today.
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The date takes ten characters and a terminating null, so 16 bytes hold it.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// The rows stay the same for every version, so two catalogues built here differ in their version
// alone. They cover the cases a typed code can meet: live and deleted rows, a blank code, a code
// with a space inside, accented letters in both cases, and one code shared by a client and a
// campaign. CodeEntry relies on these ids and codes, so change both together.
CatalogueWriter baseCatalogue(std::int64_t version) {
  CatalogueWriter c;
  c.setVersion(version);
  c.addClient({.id = 1, .nombre = "Luna Café", .codigo = "Abc12"});
  c.addClient({.id = 2, .nombre = "Gone Ltd", .codigo = "gone", .deleted = true});
  c.addClient({.id = 3, .nombre = "Blank Inc", .codigo = ""});
  c.addClient({.id = 4, .nombre = "Twin Client", .codigo = "twin"});
  c.addClient({.id = 5, .nombre = "Spaced", .codigo = "a b"});
  c.addCampaign({.id = 10, .idEmpresa = 1, .nombre = "Spring", .codigo = "spring"});
  c.addCampaign({.id = 11, .idEmpresa = 1, .nombre = "Old", .codigo = "old", .deleted = true});
  c.addCampaign({.id = 12, .idEmpresa = 2, .nombre = "Dead", .codigo = "dead", .deleted = true});
  c.addCampaign({.id = 14, .idEmpresa = 1, .nombre = "Otoño", .codigo = "otoño"});
  c.addCampaign({.id = 15, .idEmpresa = 1, .nombre = "Niño", .codigo = "NIÑO"});
  // Campaign 13 has the same code as client 4. CodeEntry expects "twin" to open the client, which
  // pins the order of precedence.
  c.addCampaign({.id = 13, .idEmpresa = 4, .nombre = "Twin", .codigo = "twin"});
  return c;
}

// One server and one temporary folder serve a whole test, while each run() starts a viewer on the
// same data folder. What one run stores is therefore there for the next, and a test that needs a
// first start removes data() itself. tree() is what the server offers, data() is the device's
// side.
struct MainScreen : ::testing::Test {
  test::TempDir dir{"main-screen"};
  test::ServerProcess server;
  int runs = 0;

  std::filesystem::path tree() { return dir / "tree"; }
  std::filesystem::path data() { return dir / "data"; }
  std::filesystem::path base() { return data() / "ovrenta"; }

  // May be called repeatedly in a test: later calls rewrite the tree beneath the running server. A
  // versionText makes the version check answer something other than the catalogue's own number, as
  // with "7" for a catalogue that says "07".
  void publish(const CatalogueWriter& catalogue, const std::string& versionText = "") {
    TreeWriter writer(tree());
    ASSERT_TRUE(writer.write(catalogue));
    if (!versionText.empty()) {
      ASSERT_TRUE(writer.writeVersion(versionText));
    }
    // Port 0 means the server has not been started yet. Without this test a second publish would
    // start it again.
    if (server.port() == 0) {
      ASSERT_TRUE(server.start(tree()));
    }
  }

  // A catalogue already stored on the device.
  void store(const CatalogueWriter& catalogue) {
    // The folders must exist before the catalogue is written, as this may run before any viewer
    // has created them.
    std::filesystem::create_directories(base() / "assets");
    ASSERT_TRUE(catalogue.write(base() / "ovrenta.db"));
  }

  // Sets a key as an earlier run would have left it. Call it before run() and after any removal of
  // data(), which would take the settings file with it. The store is released on return, before a
  // viewer opens the same file.
  void setKey(const std::string& key, int value) {
    Log log;
    log.silence();
    std::filesystem::create_directories(data());
    auto settings = SettingsStore::open(data() / "settings.db", log);
    ASSERT_TRUE(settings);
    (*settings)->setInt(key, value);
  }

  // An empty url means the fixture's own server. The offline tests pass a local address where no
  // server of theirs listens, so the connection fails while the stored data stays as it was.
  ViewerResult run(const std::string& script, std::string url = "") {
    ++runs;
    test::ViewerRun r;
    r.server = url.empty() ? server.rootUrl() : url;
    r.dataDir = data();
    r.script = script;
    r.extraArgs = {"--lang", "en"};
    return test::runViewer(r);
  }

  // Counts over the whole life of the server, so a test with several runs takes the difference
  // from an earlier count. The path matches as a prefix: "//db/assets/Promos/" counts requests for
  // any picture in that folder. The leading slashes matter, since "GET /db/assets" is not found in
  // "GET //db/assets".
  std::size_t requestsFor(const std::string& path) {
    std::size_t n = 0;
    for (const auto& line : server.requests())
      if (line.find("GET " + path) != std::string::npos) ++n;
    return n;
  }
};

// The component of `kind` on the first object named `name` in a scene dump's objects; null
// when there is none.
nlohmann::json componentOf(const nlohmann::json& objects, const std::string& name,
                           const std::string& kind) {
  // Depth first, parents before children. An object with the right name but without the wanted
  // component does not end the search: its children and then its siblings are still tried.
  for (const auto& object : objects) {
    if (object.value("name", "") == name) {
      for (const auto& component : object["components"])
        if (component.value("kind", "") == kind) return component;
    }
    if (object.contains("children")) {
      if (auto found = componentOf(object["children"], name, kind); !found.is_null()) return found;
    }
  }
  // Null also tells the calling level to go on with its next object.
  return nullptr;
}

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. The viewer's error output and log are added to explain a failed script.
#define EXPECT_RAN(result) \
  EXPECT_EQ((result).exitCode, 0) << (result).err << "\n--- log ---\n" << (result).log

// The stored catalogue is replaced when the versions differ, not just when the served one is
// newer: stored 7 and served 6 ends with "Db V.6" on the screen.
TEST_F(MainScreen, KeepsOrReplacesTheStoredCatalogueByVersion) {
  struct Case {
    std::int64_t stored;
    std::int64_t served;
    bool fetched;
  } cases[] = {{7, 7, false}, {7, 8, true}, {7, 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stored " + std::to_string(c.stored) + " served " + std::to_string(c.served));
    // The device's side starts afresh for each case, but the server and its request log go on,
    // hence the count taken before the run.
    std::filesystem::remove_all(data());
    store(baseCatalogue(c.stored));
    publish(baseCatalogue(c.served));
    std::size_t before = requestsFor("/db/ovrenta.db");
    auto r = run("until idle 20\nexpect text DbVersion \"Db V." +
                 std::to_string(c.fetched ? c.served : c.stored) + "\"\n");
    EXPECT_RAN(r);
    EXPECT_EQ(requestsFor("/db/ovrenta.db") - before, c.fetched ? 1u : 0u);
    EXPECT_TRUE(r.logHas("local" + std::to_string(c.stored) + "remota" + std::to_string(c.served)));
    EXPECT_TRUE(r.logHas("info: " + (base() / "ovrenta.db").string()));
    EXPECT_EQ(
        r.logHas("File successfully downloaded and saved to " + (base() / "ovrenta.db").string()),
        c.fetched);
    // The temporary download file must be gone whether or not a download took place.
    EXPECT_FALSE(std::filesystem::exists(base() / "ovrenta.db.download"));
  }
}

// Versions are compared as text. "07" differs from "7", and the fetched catalogue says "07" again,
// so the mismatch never settles: one request after the first start, two after the second.
TEST_F(MainScreen, AVersionStoredAsZeroSevenIsFetchedOnEveryConnectedStart) {
  CatalogueWriter c = baseCatalogue(7);
  c.setVersionText("07");
  store(c);
  publish(c, "7");
  for (int start = 1; start <= 2; ++start) {
    auto r = run("until idle 20\nexpect text DbVersion \"Db V.07\"\n");
    EXPECT_RAN(r);
    EXPECT_TRUE(r.logHas("local07remota7"));
    EXPECT_EQ(requestsFor("/db/ovrenta.db"), static_cast<std::size_t>(start));
  }
}

TEST_F(MainScreen, FirstStartOfflineRetriesWithTheOverlayThenProceeds) {
  publish(baseCatalogue(3));
  // The version check and the first two catalogue downloads fail as if offline.
  ASSERT_TRUE(server.setFaults(nlohmann::json::parse(R"([
    {"path": "/version.php", "status": 503, "times": 1},
    {"path": "/db/ovrenta.db", "status": 503, "times": 2}])")));
  auto r =
      run("until log \"catalogue download failed\" 20\n"
          "expect visible Loader\n"
          "expect text LoaderText \"" +
          phrase("NoInternetdb") +
          "\"\n"
          "until idle 60\n"
          "expect hidden Loader\n"
          "expect text DbVersion \"Db V.3\"\n"
          "expect toast NoInternet\n");
  EXPECT_RAN(r);
  // Two refused downloads and the third that succeeds.
  EXPECT_EQ(requestsFor("/db/ovrenta.db"), 3u);
  EXPECT_FALSE(std::filesystem::exists(base() / "ovrenta.db.download"));
}

TEST_F(MainScreen, AFailedReplacementLeavesTheStoredCatalogueInUse) {
  CatalogueWriter stored = baseCatalogue(7);
  // This client is in the stored catalogue but not in the served one. Opening it by its code later
  // proves that lookups still read the stored file.
  stored.addClient({.id = 9, .nombre = "Kept", .codigo = "kept"});
  publish(baseCatalogue(8));
  struct Case {
    const char* what;
    const char* rule;
  } cases[] = {
      {"HTTP error", R"([{"path": "/db/ovrenta.db", "status": 500, "body": "oops"}])"},
      {"not a catalogue", R"([{"path": "/db/ovrenta.db", "body": "<html>maintenance</html>"}])"},
      {"cut connection", R"([{"path": "/db/ovrenta.db", "cutAfterBytes": 100}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data());
    // Stored 7 against served 8 makes every case attempt the download before its fault strikes.
    store(stored);
    ASSERT_TRUE(server.setFaults(nlohmann::json::parse(c.rule)));
    auto r =
        run("until idle 30\n"
            "expect text DbVersion \"Db V.7\"\n"
            "expect nofile ovrenta/ovrenta.db.download\n"
            "type Enter kept\n"
            "tap Confirm\n"
            "until screen Client 10\n"
            "expect key nom_Client Kept\n");
    EXPECT_RAN(r);
    EXPECT_TRUE(r.logHas("error: catalogue download failed"));
    EXPECT_TRUE(r.logHas("keeping the stored catalogue"));
  }
}

TEST_F(MainScreen, AnUnreadableStoredCatalogueIsFetchedAgainOrLoggedOffline) {
  publish(baseCatalogue(5));
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {{"not SQLite", "this is not a database"}, {"empty file", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed here and again before the offline half, because the online run leaves a good
    // catalogue behind.
    std::filesystem::remove_all(data());
    std::filesystem::create_directories(base() / "assets");
    // The stream is a temporary and closes at the end of the statement, so the content is on disk
    // before the viewer starts.
    std::ofstream(base() / "ovrenta.db") << c.content;
    auto online = run("until idle 20\nexpect text DbVersion \"Db V.5\"\n");
    EXPECT_RAN(online);

    std::filesystem::remove_all(data());
    std::filesystem::create_directories(base() / "assets");
    std::ofstream(base() / "ovrenta.db") << c.content;
    // A code typed meanwhile shows why it cannot be looked up.
    auto offline =
        run("until idle 20\nexpect screen Main\nexpect toast NoInternet\nexpect hidden Loader\n"
            "type Enter abc12\ntap Confirm\nframes 2\nexpect screen Main\n"
            "dump " +
                (dir / "offline.json").string() + "\n",
            "http://127.0.0.1:9/");
    EXPECT_RAN(offline);
    EXPECT_TRUE(offline.logHas("error: catalogue client-by-code query failed: "));
    std::ifstream dumped(dir / "offline.json");
    // If the dump cannot be parsed or has no such text, the search gives null or the value is
    // empty, and the expectation below has to catch it.
    std::string shown =
        componentOf(nlohmann::json::parse(dumped, nullptr, false)["objects"], "Error", "Text")
            .value("text", "");
    // The error shown names the file that could not be read, followed by the reason.
    EXPECT_NE(shown.find((base() / "ovrenta.db").string() + ": "), std::string::npos) << shown;
  }
}

TEST_F(MainScreen, ACatalogueWithAnEndlessViewNeitherHangsTheStartNorReplacesAGoodOne) {
  publish(baseCatalogue(5));
  // Every row of Version without end, under the table's own name.
  const std::string endless =
      "DROP TABLE Version; CREATE VIEW Version AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM r) SELECT n AS number FROM r WHERE n < 0;";
  // Starts from a valid catalogue and swaps just the Version table, so nothing else in the file
  // can be the cause of a refusal. The recursion counts upward from 1 and the filter asks for n
  // below 0, so a read neither returns a row nor comes to an end.
  auto makeEndless = [&](const std::filesystem::path& file) {
    ASSERT_TRUE(baseCatalogue(4).write(file));
    auto database = SqliteDatabase::open(file, OpenMode::ReadWrite);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->exec(endless));
  };
  // Stored: offline the screen comes up with the statements' errors logged;
  // online the catalogue is fetched again.
  std::filesystem::create_directories(base() / "assets");
  makeEndless(base() / "ovrenta.db");
  auto offline =
      run("until idle 20\nexpect screen Main\nexpect hidden Loader\n", "http://127.0.0.1:9/");
  EXPECT_RAN(offline);
  // The word is SQLite's message for a statement stopped from outside, which shows that the
  // endless read was cut short and did not finish by itself.
  EXPECT_TRUE(offline.logHas("interrupted")) << offline.log;
  auto online = run("until idle 20\nexpect text DbVersion \"Db V.5\"\n");
  EXPECT_RAN(online);

  // Served: refused, and the stored catalogue stays in use.
  makeEndless(tree() / "db/ovrenta.db");
  // The online run above stored version 5. Announcing 6 makes the viewer fetch the altered file;
  // with 5 it would keep its own and the refusal would go untested.
  ASSERT_TRUE(TreeWriter(tree()).writeVersion("6"));
  auto refused =
      run("until log \"keeping the stored catalogue\" 20\nuntil idle 20\n"
          "expect text DbVersion \"Db V.5\"\n");
  EXPECT_RAN(refused);
  // The refusal names the view, so the file is turned down for its structure and not after a read
  // that timed out.
  EXPECT_TRUE(refused.logHas("it holds the view \"Version\"")) << refused.log;
}

// With no version row the label keeps its prefix alone, and code lookup must work all the same.
TEST_F(MainScreen, AnEmptyVersionTableReadsDbVDotAndTheScreenGoesOn) {
  CatalogueWriter c = baseCatalogue(1);
  c.clearVersion();
  publish(c, "1");
  auto r =
      run("until idle 20\nexpect text DbVersion \"Db V.\"\ntype Enter abc12\ntap Confirm\nuntil "
          "screen Client 10\n");
  EXPECT_RAN(r);
}

TEST_F(MainScreen, CacheCleaningRemovesDeletedClientsAndCampaigns) {
  CatalogueWriter c = baseCatalogue(12);
  publish(c);
  std::filesystem::path assets = base() / "assets";
  // Creates the parent folders as well, so a single call sets up a client's or campaign's whole
  // folder.
  auto touch = [](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  // Client 2 is deleted and has its images folder; client 6 is deleted in a
  // second catalogue row below without one; campaign 11 of live client 1 is
  // deleted; campaign 12 belongs to deleted client 2.
  c.addClient({.id = 6, .nombre = "Reached by campaign only", .codigo = "six", .deleted = true});
  c.addCampaign({.id = 60, .idEmpresa = 6, .nombre = "Six", .codigo = "sixc"});
  publish(c);
  touch(assets / "2/images/client.jpg");
  touch(assets / "2/12/campaign.jpg");
  touch(assets / "6/60/campaign.jpg");
  touch(assets / "1/11/thumb.jpg");
  touch(assets / "1/11/deep/nested.bin");
  touch(assets / "1/10/campaign.jpg");
  auto r = run("until idle 20\nexpect text DbVersion \"Db V.12\"\n");
  EXPECT_RAN(r);
  EXPECT_FALSE(std::filesystem::exists(assets / "2"));
  // Client 6 is deleted like client 2 but has no images folder, so its files stay. The images
  // folder is what decides whether a deleted client's folder is removed.
  EXPECT_TRUE(std::filesystem::exists(assets / "6/60/campaign.jpg"));
  EXPECT_FALSE(std::filesystem::exists(assets / "1/11"));
  // Campaign 10 and its client are both live. Its folder lies beside the removed 1/11, so this
  // catches a cleaning that takes the whole client.
  EXPECT_TRUE(std::filesystem::exists(assets / "1/10/campaign.jpg"));
  std::string root = (base() / "assets").string();
  // The line end in the expected text matters: without it "/2" would also match a line about
  // "/2/12".
  EXPECT_TRUE(r.logHas("info: borrado" + root + "/2\n"));
  EXPECT_TRUE(r.logHas("info: borrado" + root + "/1/11\n"));
  // Client 2's folder goes as a whole, campaign 12 inside it included, so no separate removal is
  // logged for the campaign.
  EXPECT_FALSE(r.logHas("borrado" + root + "/2/12"));
  EXPECT_FALSE(r.logHas("borrado" + root + "/6"));
  EXPECT_TRUE(r.logHas("info: " + base().string() + "/images\n"));
  EXPECT_TRUE(r.logHas("info: 1/11\n"));
}

// Blanks around a code are dropped but those inside count: "  Abc12" with a tab after it opens
// client 1 and "a b" opens client 5, while "ab c" finds nothing. Deleted rows are not found, and
// an empty entry opens the client whose code is blank.
TEST_F(MainScreen, CodeEntry) {
  publish(baseCatalogue(1));
  struct Case {
    const char* typed;
    const char* screen;  // nullptr: stays on Main with the error text
    std::vector<std::pair<std::string, std::string>> keys;
  } cases[] = {
      {"ABC12",
       "Client",
       {{"code_Type", "Client"}, {"id_Client", "1"}, {"nom_Client", "Luna Café"}}},
      {"  Abc12\t", "Client", {{"id_Client", "1"}}},
      {"a b", "Client", {{"id_Client", "5"}}},
      {"ab c", nullptr, {}},
      {"gone", nullptr, {}},
      {"old", nullptr, {}},
      {"", "Client", {{"id_Client", "3"}, {"nom_Client", "Blank Inc"}}},
      {"twin", "Client", {{"code_Type", "Client"}, {"id_Client", "4"}}},
      {"Spring",
       "Campaign",
       {{"code_Type", "Campaign"}, {"id_Campaign", "10"}, {"id_Client", "1"}}},
      // Capitals with accents are small letters too, as a Spanish keyboard's capitals type them.
      {"OTOÑO", "Campaign", {{"id_Campaign", "14"}}},
      {"Otoño ", "Campaign", {{"id_Campaign", "14"}}},
      // A code stored with such capitals still opens as typed, as it always did.
      {"NIÑO", "Campaign", {{"id_Campaign", "15"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("code \"") + c.typed + "\"");
    // Each code is tried on a first start, so no key from the case before can satisfy an
    // expectation.
    std::filesystem::remove_all(data());
    std::string script =
        "until idle 20\ntype Enter \"" + std::string(c.typed) + "\"\ntap Confirm\n";
    if (c.screen != nullptr) {
      // ShowPromo tells the two outcomes apart: 0 once a code has opened a screen, 1 while the
      // viewer stays on Main.
      script += "until screen " + std::string(c.screen) + " 10\nexpect key ShowPromo 0\n";
      for (const auto& [key, value] : c.keys)
        script += "expect key " + key + " \"" + value + "\"\n";
    } else {
      // Staying on Main gives no event to wait for, so a few frames pass before the screen is
      // checked.
      script += "frames 5\nexpect screen Main\nexpect text Error \"" + phrase("NoExisteCodigo") +
                "\"\nexpect key ShowPromo 1\nexpect nokey code_Type\n";
    }
    EXPECT_RAN(run(script));
  }
}

TEST_F(MainScreen, CampaignCodeKeepsTheEarlierClientNameAndErrorsStay) {
  publish(baseCatalogue(1));
  // Leaves a campaign id as if from an earlier session; the start has to clear it.
  setKey("id_Campaign", 99);
  auto r =
      run("until idle 20\n"
          "expect nokey id_Campaign\n"
          "type Enter nothing-here\n"
          "tap Confirm\n"
          "expect text Error \"" +
          phrase("NoExisteCodigo") +
          "\"\n"
          "type Enter abc12\n"
          "tap Confirm\n"
          "until screen Client 10\n"
          "expect key nom_Client \"Luna Café\"\n"
          "quit\n");
  EXPECT_RAN(r);
  // Runs on the data of the first run. The start clears code_Type and id_Client, while nom_Client
  // must still be there after a campaign code is entered.
  auto second =
      run("until idle 20\n"
          "expect nokey code_Type\n"
          "expect nokey id_Client\n"
          "type Enter spring\n"
          "tap Confirm\n"
          "until screen Campaign 10\n"
          "expect key code_Type Campaign\n"
          "expect key nom_Client \"Luna Café\"\n");
  EXPECT_RAN(second);
}

// Adds promotions to the same clients and campaigns, so a promotion's code can name a client, a
// campaign or nothing.
struct Promotions : MainScreen {
  CatalogueWriter withPromotions(std::vector<CataloguePromotion> promotions) {
    CatalogueWriter c = baseCatalogue(4);
    for (auto& p : promotions) c.addPromotion(std::move(p));
    return c;
  }
  // Valid from yesterday to today, so the tests that show it also require the last day to count as
  // current.
  CataloguePromotion current(std::string picture, std::string code, bool active = true) {
    return CataloguePromotion{.id = 1,
                              .nombre = "p",
                              .imagen = std::move(picture),
                              .codigo = std::move(code),
                              .activo = active,
                              .vencimientoIni = day(-1),
                              .vencimientoFin = day(0)};
  }
};

TEST_F(Promotions, MissingPictureIsDownloadedIntoAnEmptiedFolderThenShown) {
  publish(withPromotions({current("spring.jpg", "spring")}));
  // The folder holds another picture beforehand. Fetching the missing one empties the folder
  // first, so old pictures do not pile up.
  std::filesystem::create_directories(base() / "assets/Promos");
  std::ofstream(base() / "assets/Promos/last-year.jpg") << "old";
  auto r =
      run("until idle 20\n"
          "expect visible Promo\n"
          "expect file ovrenta/assets/Promos/spring.jpg\n"
          "expect nofile ovrenta/assets/Promos/last-year.jpg\n"
          "tap PromoButton\n"
          "until screen Campaign 10\n"
          "expect key id_Campaign 10\n"
          "expect key ShowPromo 0\n");
  EXPECT_RAN(r);
  // The request begins with two slashes because the root address already ends in one and the
  // picture's path adds another. The expected text must keep both.
  ASSERT_EQ(requestsFor("//db/assets/Promos/spring.jpg?i%20=%20"), 1u);
  EXPECT_TRUE(r.logHas("info: " + server.rootUrl() + "/db/assets/Promos/spring.jpg?i%20=%20"));
  EXPECT_TRUE(r.logHas("borrado" + (base() / "assets/Promos").string()));

  // Stored now: shown again with no request, also offline.
  auto again =
      run("until idle 20\nexpect visible Promo\ntap PromoClose\nexpect hidden Promo\nexpect key "
          "ShowPromo 1\n");
  EXPECT_RAN(again);
  auto offline = run("until idle 20\nexpect visible Promo\n", "http://127.0.0.1:9/");
  EXPECT_RAN(offline);
  // Still one request after three starts: the stored file served the later two.
  EXPECT_EQ(requestsFor("//db/assets/Promos/spring.jpg"), 1u);
}

// A picture much larger than its place on the screen (972 x 1536 of 1080 x 1920) is decoded
// at half its size, the smallest that still covers that place.
TEST_F(Promotions, APictureLargerThanItsPlaceIsDecodedNoLargerThanItIsShown) {
  publish(withPromotions({current("big.jpg", "spring")}));
  // Half of 2400 x 4000 is 1200 x 2000, which covers 972 x 1536. A quarter, 600 x 1000, would be
  // too small, so the expected size is fixed by these numbers.
  ASSERT_TRUE(TreeWriter(tree()).writePicture("db/assets/Promos/big.jpg", 2400, 4000, 7));
  auto r = run("until idle 20\nexpect visible Promo\ndump " + (dir / "promo.json").string() + "\n");
  EXPECT_RAN(r);
  std::ifstream in(dir / "promo.json");
  auto dump = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(dump.is_object());
  // If the component is missing, indexing its null gives null again, so the check below fails with
  // the dump printed instead of the test stopping here.
  nlohmann::json texture = componentOf(dump["objects"], "PromoImage", "RawImage")["texture"];
  ASSERT_TRUE(texture.is_object()) << dump.dump().substr(0, 2000);
  EXPECT_EQ(texture["width"], 1200);
  EXPECT_EQ(texture["height"], 2000);

  // The next start, the first with the picture stored, decodes it on a thread of its own and
  // keeps the decode for the start after, writing it once the screen has the picture: a run
  // that ends at once still ends with it written (9 MB here).
  EXPECT_RAN(run("until idle 20\nexpect visible Promo\n"));
  EXPECT_TRUE(std::filesystem::exists(base() / "promotion.pixels"));
}

TEST_F(Promotions, NothingShowsWithoutACurrentActivePromotionOrWithShowPromoZero) {
  struct Case {
    const char* what;
    std::vector<CataloguePromotion> rows;
    int showPromo;
  } cases[] = {
      {"none", {}, 1},
      {"current but inactive", {current("a.jpg", "spring", false)}, 1},
      {"starts tomorrow",
       {CataloguePromotion{.id = 1,
                           .imagen = "a.jpg",
                           .codigo = "spring",
                           .vencimientoIni = day(1),
                           .vencimientoFin = day(3)}},
       1},
      {"ShowPromo 0", {current("a.jpg", "spring")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before setKey, which writes into this folder.
    std::filesystem::remove_all(data());
    publish(withPromotions(c.rows));
    setKey("ShowPromo", c.showPromo);
    // The cases share one server. Comparing with the count before the run shows that a promotion
    // which is not displayed is not fetched either.
    std::size_t before = requestsFor("//db/assets/Promos/");
    EXPECT_RAN(run("until idle 20\nexpect hidden Promo\n"));
    EXPECT_EQ(requestsFor("//db/assets/Promos/"), before);
  }
}

// ShowPromo 0 hides the panel on the first start. Resuming sets the key back to 1, and the next
// start shows the promotion. Its code names client 1, so the tap opens Client.
TEST_F(Promotions, ShownAgainAfterPauseAndResume) {
  publish(withPromotions({current("spring.jpg", "abc12")}));
  setKey("ShowPromo", 0);
  auto r =
      run("until idle 20\n"
          "expect hidden Promo\n"
          "pause\n"
          "resume\n"
          "expect key ShowPromo 1\n"
          "quit\n");
  EXPECT_RAN(r);
  EXPECT_RAN(run("until idle 20\nexpect visible Promo\ntap PromoButton\nuntil screen Client 10\n"));
}

// A failed lookup must not close the panel or leave Main, unlike a code that is found.
TEST_F(Promotions, ATapOnACodeThatNamesNothingKeepsThePanelAndShowsTheError) {
  publish(withPromotions({current("spring.jpg", "no-such-code")}));
  EXPECT_RAN(
      run("until idle 20\ntap PromoButton\nexpect visible Promo\nexpect screen Main\nexpect text "
          "Error \"" +
          phrase("NoExisteCodigo") + "\"\n"));
}

TEST_F(Promotions, APictureNameThatIsNotAPlainFileNameIsRefused) {
  // From assets/Promos this name climbs two folders, to ovrenta/settings.db. It must be turned
  // down before any request or file access is made with it, hence the count of 0 at the end.
  publish(withPromotions({current("../../settings.db", "spring")}));
  auto r = run("until idle 20\nexpect hidden Promo\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: promotion picture \"../../settings.db\" is not a plain file name"));
  EXPECT_EQ(requestsFor("//db/assets/Promos/"), 0u);
}

TEST_F(Promotions, AFailedPictureDownloadLogsItsErrorAndShowsNothing) {
  publish(withPromotions({current("spring.jpg", "spring")}));
  // The pattern covers any picture in the folder, whatever is appended to its name. The version
  // check and the catalogue still succeed, so the picture is the one thing that fails.
  ASSERT_TRUE(server.setFaults(
      nlohmann::json::parse(R"([{"path": "/db/assets/Promos/*", "status": 404}])")));
  auto r =
      run("until idle 20\nexpect hidden Promo\nexpect nofile ovrenta/assets/Promos/spring.jpg\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: HTTP 404"));
}

}  // namespace
}  // namespace ovrenta
