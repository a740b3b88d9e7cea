// Whole-program figures of the campaign download chain, each against a
// baseline measured in the same run: one `curl` invocation fetching the same
// URLs one after another from the same server into new files (curl keeps its
// connection), as the viewer writes new files.
//
//   bench_content_chain [RUNS]
//
// 1. 200 files (196 targets of 4 KB, the campaign picture and a real target
//    database pair). The chain's time is the viewer's run that fetches the
//    campaign minus its run that finds the campaign current (start-up, code
//    entry and version check alike); curl's is its run minus a run that
//    fetches only the version endpoint (start-up and connecting alike). The
//    whole runs are printed as well.
// 2. Three target files of 50 MB, and how much the viewer's peak memory
//    grows over the small campaign's, both from runs that go on into the
//    camera view (the tracker loads the target database, frames are drawn),
//    as a person's visit does.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/MeasureProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"
#include "publish/CatalogueWriter.h"
#include "publish/TreeWriter.h"

namespace {

using ovrenta::test::Measured;
using ovrenta::test::measureProcess;
using ovrenta::test::median;

// Client 1 with campaign 10 ("many": 197 target files, so 200 with the
// picture and the database pair) and campaign 11 ("big": three).
ovrenta::CatalogueWriter catalogue() {
  ovrenta::CatalogueWriter c;
  c.setVersion(3);
  c.addClient({.id = 1, .nombre = "Bench", .codigo = "bench"});
  c.addCampaign({.id = 10, .idEmpresa = 1, .nombre = "Many", .codigo = "many"});
  c.addCampaign({.id = 11, .idEmpresa = 1, .nombre = "Big", .codigo = "big"});
  for (int i = 0; i < 197; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%03d.bin", i);
    // "video": the tree writer leaves the file to us.
    c.addTarget({.id = 1000 + i, .idcampana = 10, .nombre = name, .tipo = "video", .asset = name});
  }
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    c.addTarget({.id = 2000 + i, .idcampana = 11, .nombre = name, .tipo = "video", .asset = name});
  }
  return c;
}

bool writeBytes(const std::filesystem::path& file, std::size_t size, char fill) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::string chunk(std::min<std::size_t>(size, 1 << 20), fill);
  for (std::size_t left = size; left > 0;) {
    std::size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return static_cast<bool>(out);
}

// The chain's URLs in its order, as curl is to fetch them.
std::vector<std::string> chainUrls(const std::string& root, const ovrenta::CatalogueWriter& c,
                                   int campaign) {
  std::string folder = root + "db/assets/1/" + std::to_string(campaign) + "/";
  std::vector<std::string> urls = {folder + "campaign.jpg", folder + "dataset.dat?i=1",
                                   folder + "dataset.xml?i=1"};
  for (const auto& t : c.targets())
    if (t.idcampana == campaign)
      urls.push_back(folder + std::to_string(t.id) + "/" + t.asset + "?i=1");
  return urls;
}

// Each body goes to a file of its own, as the viewer's do.
std::vector<std::string> curlAll(const std::filesystem::path& config,
                                 const std::vector<std::string>& urls) {
  std::filesystem::path folder = config.string() + ".out";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream out(config);
  for (std::size_t i = 0; i < urls.size(); ++i)
    out << "url = \"" << urls[i] << "\"\noutput = \"" << (folder / std::to_string(i)).string()
        << "\"\n";
  return {"curl", "-s", "-K", config.string()};
}

// Into the campaign and its whole chain; `thenCamera` goes on into the camera view.
std::filesystem::path script(const std::filesystem::path& dir, const std::string& code,
                             int campaign, bool thenCamera = false) {
  std::filesystem::path file = dir / (code + (thenCamera ? "-camera" : "") + ".script");
  std::ofstream(file) << "until idle 60\nexpect screen Main\ntype Enter " << code
                      << "\ntap Confirm\nuntil screen Campaign 10\nuntil idle 300\n"
                      << "expect file ovrenta/assets/1/" << campaign << "/downloaded.txt\n"
                      << (thenCamera ? ovrenta::test::cameraViewLines() +
                                           "expect nolog \"Dataset Load Failed\"\n"
                                     : std::string());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  ovrenta::test::TempDir dir("bench-content");
  ovrenta::CatalogueWriter c = catalogue();
  ovrenta::TreeWriter tree(dir / "tree");
  if (!tree.write(c)) return 1;
  // A real target database for both campaigns, the demo's, so that the camera
  // view loads it.
  std::filesystem::path demo = dir / "demo";
  if (!ovrenta::test::publishDemoTree(demo)) {
    std::fprintf(stderr, "publishing the demo content tree failed\n");
    return 1;
  }
  for (int campaign : {10, 11}) {
    std::filesystem::path folder = dir / ("tree/db/assets/1/" + std::to_string(campaign));
    for (const char* name : {"dataset.dat", "dataset.xml"}) {
      std::filesystem::copy_file(demo / "db/assets/1/1" / name, folder / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  for (const auto& t : c.targets()) {
    std::string folder = "tree/db/assets/1/" + std::to_string(t.idcampana) + "/" +
                         std::to_string(t.id) + "/" + t.asset;
    if (!writeBytes(dir / folder, t.idcampana == 10 ? 4096 : (50u << 20), 'v')) return 1;
  }
  ovrenta::test::ServerProcess server;
  if (!server.start(dir / "tree")) return 1;
  std::string url = server.rootUrl();
  std::filesystem::path data = dir / "data";
  auto manyScript = script(dir.path(), "many", 10);
  auto bigScript = script(dir.path(), "big", 11);
  auto manyCamera = script(dir.path(), "many", 10, true);
  auto bigCamera = script(dir.path(), "big", 11, true);
  const std::vector<std::string> curlStart = {"curl", "-s", "-o", "/dev/null",
                                              url + "version.php?i=1"};

  // 1. 200 files of 4 KB.
  if (measureProcess(ovrenta::test::viewerCommand(url, data, manyScript)).status != 0) {
    std::fprintf(stderr, "the viewer did not download the 200-file campaign\n");
    return 1;
  }
  auto manyUrls = chainUrls(url, c, 10);
  std::vector<double> fetching, current, curl, curlStarting;
  for (int i = 0; i < runs; ++i) {
    curlStarting.push_back(measureProcess(curlStart).seconds);
    current.push_back(measureProcess(ovrenta::test::viewerCommand(url, data, manyScript)).seconds);
    std::filesystem::remove_all(data / "ovrenta/assets/1/10");
    Measured m = measureProcess(ovrenta::test::viewerCommand(url, data, manyScript));
    if (m.status != 0) {
      std::fprintf(stderr, "the viewer failed on the 200-file campaign\n");
      return 1;
    }
    fetching.push_back(m.seconds);
    curl.push_back(measureProcess(curlAll(dir / "many.curl", manyUrls)).seconds);
  }
  double f = median(fetching), cur = median(current), cu = median(curl),
         c0 = median(curlStarting);
  std::printf(
      "200 files: viewer run %.1f ms, of it the chain %.1f ms; curl %.1f ms, of it the chain "
      "%.1f ms; chain ratio %.2f (goal 1.3), whole-run ratio %.2f\n",
      f * 1000, (f - cur) * 1000, cu * 1000, (cu - c0) * 1000, (f - cur) / (cu - c0), f / cu);

  // 2. Three files of 50 MB.
  auto bigUrls = chainUrls(url, c, 11);
  std::vector<double> bigFetching, bigCurl;
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    std::filesystem::remove_all(data / "ovrenta/assets/1/11");
    Measured m = measureProcess(ovrenta::test::viewerCommand(url, data, bigScript));
    if (m.status != 0) {
      std::fprintf(stderr, "the viewer failed on the 50 MB campaign\n");
      return 1;
    }
    bigFetching.push_back(m.seconds);
    bigCurl.push_back(measureProcess(curlAll(dir / "big.curl", bigUrls)).seconds);
  }
  double bf = median(bigFetching), bc = median(bigCurl);
  std::printf(
      "3 files of 50 MB: viewer run %.1f ms, chain about %.1f ms; curl %.1f ms, of it the "
      "chain %.1f ms; chain ratio %.2f (goal 1.1)\n",
      bf * 1000, (bf - cur) * 1000, bc * 1000, (bc - c0) * 1000, (bf - cur) / (bc - c0));

  // 3. Peak memory of runs that fetch a campaign afresh and go on into its camera view.
  auto peak = [&](int campaign, const std::filesystem::path& visit) -> long {
    long most = 0;
    for (int i = 0; i < 2; ++i) {
      std::filesystem::remove_all(data / ("ovrenta/assets/1/" + std::to_string(campaign)));
      Measured m = measureProcess(ovrenta::test::viewerCommand(url, data, visit));
      if (m.status != 0) {
        std::fprintf(stderr, "the camera view of campaign %d failed\n", campaign);
        return -1;
      }
      most = std::max(most, m.peakKb);
    }
    return most;
  };
  const long smallPeak = peak(10, manyCamera);
  const long bigPeak = peak(11, bigCamera);
  if (smallPeak < 0 || bigPeak < 0) return 1;
  std::printf(
      "peak memory into the camera view: %.1f MB with 4 KB files, %.1f MB with 50 MB files, "
      "growth %.1f MB (goal under 10)\n",
      smallPeak / 1024.0, bigPeak / 1024.0, (bigPeak - smallPeak) / 1024.0);
  return 0;
}
