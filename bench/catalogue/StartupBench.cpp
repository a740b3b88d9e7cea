// Whole-program figures of the start screen, each against a baseline measured
// in the same run: `curl` fetching the same things from the same server.
//
//   bench_startup [RUNS]
//
// 1. Start to ready on the demo catalogue (as `./run demo` publishes it),
//    stored and current, with its promotion shown, vs curl fetching the
//    version endpoint.
// 2. A 50 MB catalogue download vs curl downloading the same file, each into
//    a file that was not there.
// 3. How much the viewer's peak memory grows with a 50 MB catalogue, over
//    runs that do what a person's visit does: draw frames, load the tracker.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/store/SqliteDatabase.h"
#include "publish/CatalogueWriter.h"
#include "publish/TreeWriter.h"
#include "support/MeasureProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace {

using ovrenta::test::Measured;
using ovrenta::test::measureProcess;
using ovrenta::test::median;

ovrenta::CatalogueWriter catalogue() {
  ovrenta::CatalogueWriter c;
  c.setVersion(3);
  c.addClient({.id = 1, .nombre = "Bench", .codigo = "bench"});
  c.addCampaign({.id = 10, .idEmpresa = 1, .nombre = "Bench", .codigo = "benchc"});
  return c;
}

// Pads a catalogue file with a blob table to about `bytes`.
bool pad(const std::filesystem::path& file, std::size_t bytes) {
  auto db = ovrenta::SqliteDatabase::open(file, ovrenta::OpenMode::ReadWrite);
  if (!db) return false;
  if (!db->exec("CREATE TABLE Padding(data BLOB)")) return false;
  std::size_t chunk = 1 << 20;
  for (std::size_t written = 0; written < bytes; written += chunk) {
    if (!db->exec("INSERT INTO Padding VALUES(randomblob(" + std::to_string(chunk) + "))"))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  ovrenta::test::TempDir dir("bench-startup");

  // 1. Start to ready on the demo catalogue, stored and current, its promotion on the screen.
  std::filesystem::path demoTree = dir / "demo";
  if (!ovrenta::test::publishDemoTree(demoTree)) {
    std::fprintf(stderr, "publishing the demo content tree failed\n");
    return 1;
  }
  ovrenta::test::ServerProcess demoServer;
  if (!demoServer.start(demoTree)) return 1;
  const std::string demoUrl = demoServer.rootUrl();
  {
    std::filesystem::path promoted = dir / "promoted.script";
    std::ofstream(promoted) << "until idle 60\nexpect screen Main\nexpect visible PromoImage\n";
    std::filesystem::path data = dir / "data";
    if (measureProcess(ovrenta::test::viewerCommand(demoUrl, data, promoted)).status != 0) {
      std::fprintf(stderr, "the viewer did not reach the start screen with its promotion\n");
      return 1;
    }
    std::vector<double> viewerTimes, curlTimes;
    for (int i = 0; i < runs; ++i) {
      viewerTimes.push_back(
          measureProcess(ovrenta::test::viewerCommand(demoUrl, data, promoted)).seconds);
      curlTimes.push_back(
          measureProcess({"curl", "-s", "-o", "/dev/null", demoUrl + "version.php?i=1"}).seconds);
    }
    double v = median(viewerTimes), c = median(curlTimes);
    std::printf(
        "start to ready, demo catalogue with its promotion: viewer %.1f ms, curl version "
        "endpoint %.1f ms, ratio %.2f (goal 1.5)\n",
        v * 1000, c * 1000, v / c);
  }

  // 2. A 50 MB catalogue, downloaded afresh each run by both: the viewer into
  //    an empty data folder, curl into a file that is not there yet (deleted
  //    before the run, as the viewer's folder is), so neither overwrites.
  ovrenta::TreeWriter tree(dir / "tree");
  ovrenta::CatalogueWriter big = catalogue();
  big.setVersion(4);
  if (!tree.write(big) || !pad(dir / "tree/db/ovrenta.db", 50u << 20)) return 1;
  ovrenta::test::ServerProcess server;
  if (!server.start(dir / "tree")) return 1;
  std::string url = server.rootUrl();
  std::filesystem::path script = dir / "ready.script";
  std::ofstream(script) << "until idle 60\nexpect screen Main\nexpect hidden Promo\n";
  std::vector<double> bigViewer, bigCurl;
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    std::filesystem::remove_all(dir / "big");
    Measured m = measureProcess(ovrenta::test::viewerCommand(url, dir / "big", script));
    if (m.status != 0) {
      std::fprintf(stderr, "the viewer failed on the 50 MB catalogue\n");
      return 1;
    }
    bigViewer.push_back(m.seconds);
    std::filesystem::remove(dir / "curl.db");
    bigCurl.push_back(
        measureProcess({"curl", "-s", "-o", (dir / "curl.db").string(), url + "db/ovrenta.db"})
            .seconds);
  }
  double bv = median(bigViewer), bc = median(bigCurl);
  std::printf("50 MB catalogue: viewer %.1f ms, curl %.1f ms, ratio %.2f (goal 1.2)\n", bv * 1000,
              bc * 1000, bv / bc);

  // 3. Peak memory over a person's visit (start screen, a client, a campaign,
  //    its camera view with the tracker loaded, frames drawn), each run
  //    fetching the catalogue afresh: the demo as published, and the same
  //    with its catalogue padded to 50 MB.
  std::filesystem::path paddedTree = dir / "demo-padded";
  std::filesystem::copy(demoTree, paddedTree, std::filesystem::copy_options::recursive);
  if (!pad(paddedTree / "db/ovrenta.db", 50u << 20)) return 1;
  ovrenta::test::ServerProcess paddedServer;
  if (!paddedServer.start(paddedTree)) return 1;
  std::filesystem::path visit = dir / "visit.script";
  std::ofstream(visit) << ovrenta::test::demoCameraVisit();
  auto peak = [&](const std::string& at, const char* what) -> long {
    long most = 0;
    for (int i = 0; i < 2; ++i) {
      std::filesystem::remove_all(dir / "visit");
      Measured m = measureProcess(ovrenta::test::viewerCommand(at, dir / "visit", visit));
      if (m.status != 0) {
        std::fprintf(stderr, "the visit failed with %s\n", what);
        return -1;
      }
      most = std::max(most, m.peakKb);
    }
    return most;
  };
  const long smallPeak = peak(demoUrl, "the demo catalogue");
  const long bigPeak = peak(paddedServer.rootUrl(), "the 50 MB catalogue");
  if (smallPeak < 0 || bigPeak < 0) return 1;
  std::printf(
      "peak memory of a visit into the camera view: %.1f MB with the demo catalogue, %.1f MB "
      "with it padded to 50 MB, growth %.1f MB (goal under 10)\n",
      smallPeak / 1024.0, bigPeak / 1024.0, (bigPeak - smallPeak) / 1024.0);
  return 0;
}
