// A seeded random walk through the viewer (start, client, campaign, camera
// view) against a server that misbehaves on random requests, with campaign
// versions rising between runs; then the same once more with no faults. A
// variant kills the viewer at random moments of the walk. After every run:
// the stored catalogue reads, no version marker vouches for a campaign that is
// not whole, nothing half-written is left and nothing lies outside the data
// folder; after the clean run everything walked is there and current.
//
// OVRENTA_FAULT_SEED repeats a failing walk; OVRENTA_FAULT_RUNS makes it longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "catalogue/CatalogueDb.h"
#include "content/ContentScreens.h"
#include "platform/store/Files.h"
#include "publish/TreeWriter.h"

namespace ovrenta::test {
namespace {

namespace fs = std::filesystem;

// The campaigns' files on the server, by folder below db/assets/1.
struct Published {
  int version = 0;
  // Local file name (the store lies flat) to bytes.
  std::map<std::string, std::string> files;
};

constexpr int kCampaigns[] = {10, 11};
// The files that must all be there, from one version, for a marker to stand.
const std::map<int, std::vector<std::string>> kRequired = {
    {10, {"campaign.jpg", "dataset.dat", "dataset.xml", "poster.jpg", "robot_ANDROID.vexelpk"}},
    {11, {"campaign.jpg", "dataset.dat", "dataset.xml", "flyer.jpg"}},
};

unsigned seedFromEnvironment() {
  if (const char* text = std::getenv("OVRENTA_FAULT_SEED"); text != nullptr && *text != '\0')
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  return std::random_device{}();
}

int runsFromEnvironment(int fallback) {
  if (const char* text = std::getenv("OVRENTA_FAULT_RUNS"); text != nullptr && *text != '\0')
    return std::max(1, std::atoi(text));
  return fallback;
}

class FaultCampaign : public ContentScreens {
 protected:
  const unsigned seed = seedFromEnvironment();
  std::mt19937 random{seed};
  int version = 0;
  // Every version published so far, for campaign 10 and 11.
  std::map<int, std::vector<Published>> published;

  int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }

  // Publishes the tree with both campaigns at `version`, their target files
  // and target databases marked with it.
  void publishVersion() {
    ++version;
    CatalogueWriter c;
    c.setVersion(version);
    c.addClient({.id = 1, .nombre = "Luna Café", .codigo = "luna"});
    c.addCampaign(
        {.id = 10, .idEmpresa = 1, .nombre = "Spring", .codigo = "spring", .version = version});
    c.addCampaign(
        {.id = 11, .idEmpresa = 1, .nombre = "Summer", .codigo = "summer", .version = version});
    c.addTarget(
        {.id = 100, .idcampana = 10, .nombre = "poster", .tipo = "image", .asset = "poster.jpg"});
    c.addTarget({.id = 101, .idcampana = 10, .nombre = "robot", .tipo = "model", .asset = "robot"});
    c.addTarget(
        {.id = 110, .idcampana = 11, .nombre = "flyer", .tipo = "image", .asset = "flyer.jpg"});
    c.addExtra({.id = 1000,
                .targetId = 100,
                .campaignId = 10,
                .tipo = "Link",
                .asset = "web.png",
                .propiedad = "https://example.com/web"});
    publish(c);
    TreeWriter writer(tree());
    const std::string v = std::to_string(version);
    for (int id : kCampaigns) {
      const std::string folder = "db/assets/1/" + std::to_string(id) + "/";
      serveFile(folder + "dataset.dat", "OVRT dat of " + std::to_string(id) + " v" + v);
      serveFile(folder + "dataset.xml",
                "<targets format=\"ovrenta-targets\" version=\"1\"/><!--" + v + "-->");
    }
    ASSERT_TRUE(writer.writePicture("db/assets/1/10/100/poster.jpg", 48, 32, 1000 + version));
    ASSERT_TRUE(writer.writePicture("db/assets/1/11/110/flyer.jpg", 32, 48, 2000 + version));
    serveFile("db/assets/1/10/101/robot_ANDROID.vexelpk", std::string(3000, 'g') + v);
    for (int id : kCampaigns) {
      Published p{version, {}};
      for (const auto& entry :
           fs::recursive_directory_iterator(tree() / "db/assets/1" / std::to_string(id))) {
        if (entry.is_regular_file())
          p.files[entry.path().filename().string()] = readFile(entry.path());
      }
      published[id].push_back(std::move(p));
    }
  }

  // Up to three rules, each on a request of the walk or on all content.
  nlohmann::json randomFaults() {
    static const char* paths[] = {"/version.php",
                                  "/db/ovrenta.db",
                                  "/db/assets/1/client.jpg",
                                  "/db/assets/1/logo.jpg",
                                  "/db/assets/1/10/thumb.jpg",
                                  "/db/assets/1/11/thumb.jpg",
                                  "/db/assets/1/10/*",
                                  "/db/assets/1/11/*",
                                  "/db/assets/*",
                                  "/db/assets/1/10/campaign.jpg",
                                  "/db/assets/1/10/dataset.xml",
                                  "/db/assets/1/10/101/robot_ANDROID.vexelpk",
                                  "/db/assets/1/10/100/web.png",
                                  "/db/assets/1/11/110/flyer.jpg"};
    auto rules = nlohmann::json::array();
    const int count = pick(0, 3);
    for (int i = 0; i < count; ++i) {
      nlohmann::json rule = {{"path", paths[pick(0, std::size(paths) - 1)]}};
      switch (pick(0, 7)) {
        case 0:
        case 1:  // cut, a wrong length: the connection closes before the announced length
          rule["cutAfterBytes"] = pick(0, 40);
          break;
        case 2:  // stall: past the stall time-out
          rule["stallMs"] = 1300;
          break;
        case 3:
          rule["status"] = pick(0, 1) != 0 ? 500 : 503;
          break;
        case 4:
          rule["status"] = 204;
          rule["body"] = "";
          break;
        case 5:
          rule["status"] = 404;
          break;
        case 7: {
          // endless: the kind's size limit ends it, the request deadline at worst. Only
          // on the kinds with small limits (version, catalogue, pictures), so that the
          // limit comes first and a run stays short.
          static const char* small[] = {
              "/version.php", "/db/ovrenta.db", "/db/assets/1/client.jpg",
              "/db/assets/1/logo.jpg", "/db/assets/1/10/thumb.jpg", "/db/assets/1/11/thumb.jpg",
              "/db/assets/1/10/campaign.jpg", "/db/assets/1/10/100/web.png",
              "/db/assets/1/11/110/flyer.jpg"};
          rule["path"] = small[pick(0, std::size(small) - 1)];
          rule["endless"] = true;
          break;
        }
        default:  // garbage where only checked replies are (version, catalogue)
          rule["path"] = pick(0, 1) != 0 ? "/version.php" : "/db/ovrenta.db";
          rule["body"] = "<html>proxy says no</html>";
          break;
      }
      if (pick(0, 2) != 0) rule["times"] = pick(1, 3);
      rules.push_back(rule);
    }
    return rules;
  }

  std::string walk() {
    // Short waits: a walk that a fault sent elsewhere ends soon.
    return "until idle 4\nexpect screen Main\ntype Enter luna\ntap Confirm\n"
           "until screen Client 4\nuntil idle 4\ntap Canvas/Campaigns/campaign" +
           std::to_string(pick(0, 1)) +
           "\nuntil screen Campaign 4\nuntil idle 4\ntap OpenAR\nuntil screen Augmented 4\n"
           "frames 20\n";
  }

  ViewerResult runWalk(std::chrono::milliseconds timeout) {
    ViewerRun r;
    r.server = server.rootUrl();
    r.dataDir = data();
    r.script = walk();
    r.extraArgs = {"--lang", "en", "--tracker", "scripted"};
    r.env = {"OVRENTA_STALL_TIMEOUT=1", "OVRENTA_REQUEST_TIMEOUT=3"};
    r.timeout = timeout;
    return runViewer(r);
  }

  // Exit 1 is a script line that a fault made fail; a sanitizer's report
  // exits 1 too, so it is looked for in the error output.
  static void expectNoCrash(const std::string& name, const ViewerResult& result, bool expectedEnd) {
    EXPECT_TRUE(expectedEnd && result.err.find("Sanitizer") == std::string::npos &&
                result.err.find("runtime error:") == std::string::npos)
        << name << ": exit " << result.exitCode << "\n"
        << result.err << "\n--- log ---\n"
        << result.log;
  }

  enum class Leftovers { Forbidden, Allowed };

  // What must hold after any run; failures name the run.
  void checkStore(const std::string& run, Leftovers leftovers) {
    SCOPED_TRACE(run);
    if (fs::exists(base() / "ovrenta.db")) {
      auto valid = CatalogueDb::validate(base() / "ovrenta.db");
      EXPECT_TRUE(valid) << valid.error().message;
    }
    for (int id : kCampaigns) {
      const fs::path folder = assets() / "1" / std::to_string(id);
      if (!fs::exists(folder / "downloaded.txt")) continue;
      bool whole = false;
      for (const auto& p : published[id]) {
        bool all = true;
        for (const auto& name : kRequired.at(id))
          all = all && fs::exists(folder / name) && readFile(folder / name) == p.files.at(name);
        whole = whole || all;
      }
      EXPECT_TRUE(whole) << "the marker of campaign " << id << " ("
                         << readFile(folder / "downloaded.txt")
                         << ") vouches for files of no one version";
      if (fs::exists(folder / "web.png")) {
        EXPECT_EQ(readFile(folder / "web.png"), published[id].back().files.at("web.png"));
      }
    }
    // The client's pictures are replaced only by whole ones.
    const std::pair<const char*, const char*> pictures[] = {
        {"1/images/client.jpg", "db/assets/1/client.jpg"},
        {"1/images/logo.jpg", "db/assets/1/logo.jpg"},
        {"1/10/thumb.jpg", "db/assets/1/10/thumb.jpg"},
        {"1/11/thumb.jpg", "db/assets/1/11/thumb.jpg"}};
    for (const auto& [stored, served] : pictures) {
      if (fs::exists(assets() / stored)) {
        EXPECT_EQ(readFile(assets() / stored), readFile(tree() / served)) << stored;
      }
    }
    if (leftovers == Leftovers::Forbidden) {
      for (const auto& entry : fs::recursive_directory_iterator(data()))
        EXPECT_FALSE(files::isLeftover(entry.path().filename().string())) << entry.path();
    }
    // The viewer writes only its data folder (plus the script and log the test gave it).
    const std::set<std::string> allowed = {"tree", "data", "data.script", "data.log"};
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(allowed.contains(entry.path().filename().string())) << entry.path();
  }

  // The clean run: the walk succeeds and what it walked is current.
  void checkCleanRun() {
    ASSERT_TRUE(server.setFaults(nlohmann::json::array()));
    // Both campaigns, one after the other.
    for (int item = 0; item < 2; ++item) {
      ViewerRun r;
      r.server = server.rootUrl();
      r.dataDir = data();
      r.script =
          "until idle 30\nexpect screen Main\ntype Enter luna\ntap Confirm\n"
          "until screen Client 10\nuntil idle 30\nexpect children Canvas/Campaigns 2\n"
          "tap Canvas/Campaigns/campaign" +
          std::to_string(item) +
          "\nuntil screen Campaign 10\nuntil idle 30\nexpect hidden Loader\n"
          "tap OpenAR\nuntil screen Augmented 10\nframes 20\n";
      r.extraArgs = {"--lang", "en", "--tracker", "scripted"};
      auto result = runViewer(r);
      ASSERT_EQ(result.exitCode, 0) << "seed " << seed << ", clean run\n"
                                    << result.err << "\n--- log ---\n"
                                    << result.log;
    }
    checkStore("clean run", Leftovers::Forbidden);
    for (int id : kCampaigns) {
      const fs::path folder = assets() / "1" / std::to_string(id);
      const Published& latest = published[id].back();
      EXPECT_EQ(readFile(folder / "downloaded.txt"), std::to_string(latest.version)) << id;
      for (const auto& [name, bytes] : latest.files)
        EXPECT_EQ(readFile(folder / name), bytes) << id << "/" << name;
    }
  }
};

TEST_F(FaultCampaign, EveryRunLeavesAStoreThatTellsTheTruthAndACleanRunMendsIt) {
  const int runs = runsFromEnvironment(8);
  std::cout << "fault campaign: seed " << seed << ", " << runs << " runs\n";
  publishVersion();
  for (int run = 1; run <= runs; ++run) {
    if (pick(0, 2) == 0) publishVersion();
    auto faults = randomFaults();
    ASSERT_TRUE(server.setFaults(faults));
    const std::string name = "seed " + std::to_string(seed) + ", run " + std::to_string(run) +
                             ", version " + std::to_string(version) + ", faults " + faults.dump();
    auto result = runWalk(std::chrono::seconds(60));
    // A walk may stop where a fault led elsewhere, but the viewer never crashes.
    EXPECT_FALSE(result.timedOut) << name;
    expectNoCrash(name, result, result.exitCode == 0 || result.exitCode == 1);
    checkStore(name, Leftovers::Forbidden);
    if (HasFailure()) return;
  }
  checkCleanRun();
}

TEST_F(FaultCampaign, AViewerKilledAtAnyMomentLeavesNothingThatLies) {
  const int runs = runsFromEnvironment(8);
  std::cout << "fault campaign, killed: seed " << seed << ", " << runs << " runs\n";
  publishVersion();
  for (int run = 1; run <= runs; ++run) {
    if (pick(0, 2) == 0) publishVersion();
    auto faults = randomFaults();
    // Half the runs are killed early in the walk, half while a stalled
    // download is in flight.
    int killAfterMs = pick(5, 60);
    if (pick(0, 1) != 0) {
      static const char* stalled[] = {
          "/db/ovrenta.db", "/db/assets/1/10/thumb.jpg", "/db/assets/1/10/dataset.dat",
          "/db/assets/1/10/101/robot_ANDROID.vexelpk", "/db/assets/1/10/100/web.png"};
      faults.push_back({{"path", stalled[pick(0, std::size(stalled) - 1)]}, {"stallMs", 2500}});
      killAfterMs = pick(100, 1500);
    }
    ASSERT_TRUE(server.setFaults(faults));
    const std::string name = "seed " + std::to_string(seed) + ", run " + std::to_string(run) +
                             ", killed after " + std::to_string(killAfterMs) + " ms, version " +
                             std::to_string(version) + ", faults " + faults.dump();
    auto result = runWalk(std::chrono::milliseconds(killAfterMs));
    expectNoCrash(name, result, result.timedOut || result.exitCode == 0 || result.exitCode == 1);
    // Half-written files may stay until the next start sweeps them.
    checkStore(name, Leftovers::Allowed);
    if (HasFailure()) return;
  }
  checkCleanRun();
}

}  // namespace
}  // namespace ovrenta::test
