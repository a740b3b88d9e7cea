// What a person feels in the camera view, in a window on a virtual X display at 1080 x 1920
// (xvfb-run, so llvmpipe draws), on the demo content as `./run demo` publishes it:
//
//   bench_camera_view [CAPTURES]
//
// 1. Frame rate with the demo poster found (its film and two link buttons over the camera's
//    picture, the tracker following it), against an empty frame: the same window showing a
//    screen with no objects, so only the clear and the buffer swap are left.
// 2. The frame that takes a screenshot against the ordinary frames around it.
// 3. Encoding that screenshot (1080 x 1920) as the app does, against the PNG encoder's default
//    settings on the same picture.

#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/Picture.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

// The viewer's "measure LABEL: N frames, median X ms, mean Y ms, ..." lines, by label.
struct Measured {
  int frames = 0;
  double median = 0;
  double mean = 0;
};
std::map<std::string, std::vector<Measured>> measures(const std::string& out) {
  std::map<std::string, std::vector<Measured>> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("measure ")) continue;
    std::size_t colon = line.find(':');
    std::size_t median = line.find("median ");
    std::size_t mean = line.find("mean ");
    if (colon == std::string::npos || median == std::string::npos || mean == std::string::npos)
      continue;
    found[line.substr(8, colon - 8)].push_back({std::atoi(line.c_str() + colon + 1),
                                                std::atof(line.c_str() + median + 7),
                                                std::atof(line.c_str() + mean + 5)});
  }
  return found;
}

double medianOf(const std::vector<Measured>& runs) {
  std::vector<double> medians;
  for (const auto& run : runs) medians.push_back(run.median);
  return median(medians);
}

// The mean frame over every run, each run weighted by its frames.
double meanOf(const std::vector<Measured>& runs) {
  double sum = 0;
  int frames = 0;
  for (const auto& run : runs) {
    sum += run.mean * run.frames;
    frames += run.frames;
  }
  return frames > 0 ? sum / frames : 0;
}

ovrenta::test::ProcessResult windowRun(const std::vector<std::string>& viewerArgs,
                                       const std::vector<std::string>& env) {
  std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1080x1920x24", "env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(ovrenta::test::viewerProgram().string());
  argv.insert(argv.end(), viewerArgs.begin(), viewerArgs.end());
  return ovrenta::test::runProcess(argv, std::chrono::seconds(300));
}

// spng with its defaults: zlib level 6, a filter chosen for each row.
double encodeWithDefaults(const ovrenta::Picture& p) {
  auto begin = Clock::now();
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(p.width);
  header.height = static_cast<std::uint32_t>(p.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(context, &header);
  spng_encode_image(context, p.pixels.data(), p.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t length = 0;
  int error = 0;
  std::free(spng_get_png_buffer(context, &length, &error));
  spng_ctx_free(context);
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int captures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  ovrenta::test::TempDir dir("bench-camera-view");
  std::filesystem::path tree = dir / "tree";
  std::filesystem::path publish = ovrenta::test::viewerProgram().parent_path() / "ovrenta-publish";
  std::filesystem::path manifest =
      std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets" / "demo" / "manifest.yaml";
  if (ovrenta::test::runProcess({publish.string(), "build", manifest.string(), "-o", tree.string()},
                                std::chrono::seconds(300))
          .exitCode != 0) {
    std::fprintf(stderr, "publishing the demo content tree failed\n");
    return 1;
  }
  ovrenta::test::ServerProcess server;
  if (!server.start(tree)) return 1;

  // The demo walk, without its pauses, into the camera view.
  std::ostringstream walk;
  walk << "until idle 60\ntap PromoClose\ntype Enter \"luna\"\ntap Confirm\n"
          "until screen Client 20\nuntil idle 60\ntap Canvas/Campaigns/campaign0\n"
          "until screen Campaign 20\nuntil idle 60\ntap OpenAR\nuntil screen Augmented 20\n"
          "until log \"Trackable verano_cartel found\" 60\n"
          // The synthetic camera shows the poster for 270 of every 300 frames, from the one
          // in which it is found; the screenshot shows what was measured.
          "measure 200 found\nscreenshot "
       << (dir / "found.png").string() << "\n";
  for (int i = 0; i < captures; ++i)
    walk << "measure 10 ordinary\nmeasure 1 capture tap Screenshot\nmeasure 10 after\n";
  std::filesystem::path walkScript = dir / "walk.script";
  std::ofstream(walkScript) << walk.str();
  auto found = windowRun({"--server", server.rootUrl(), "--data-dir", (dir / "data").string(),
                          "--size", "1080x1920", "--script", walkScript.string()},
                         {});
  if (found.exitCode != 0) {
    std::fprintf(stderr, "the walk into the camera view failed:\n%s%s\n", found.out.c_str(),
                 found.err.c_str());
    return 1;
  }

  // The empty frame: the same window with a start screen that has no objects.
  std::filesystem::path assets = dir / "empty-assets";
  std::filesystem::create_directories(assets / "layouts");
  std::filesystem::copy(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets" / "phrases",
                        assets / "phrases", std::filesystem::copy_options::recursive);
  std::ofstream(assets / "layouts" / "Main.json") << "{\"screen\": \"Main\", \"objects\": []}\n";
  std::filesystem::path emptyScript = dir / "empty.script";
  std::ofstream(emptyScript) << "frames 30\nmeasure 240 empty\n";
  auto empty = windowRun({"--server", server.rootUrl(), "--data-dir", (dir / "empty").string(),
                          "--size", "1080x1920", "--script", emptyScript.string()},
                         {"OVRENTA_ASSETS=" + assets.string()});
  if (empty.exitCode != 0) {
    std::fprintf(stderr, "the empty window failed:\n%s%s\n", empty.out.c_str(), empty.err.c_str());
    return 1;
  }

  auto walked = measures(found.out);
  auto blank = measures(empty.out);
  double foundMs = medianOf(walked["found"]), emptyMs = medianOf(blank["empty"]);
  std::printf(
      "camera view, content found: %.1f fps (median frame %.1f ms); empty frame: %.1f fps "
      "(%.1f ms); ratio %.2f (goal: at least 30 fps)\n",
      1000 / foundMs, foundMs, 1000 / emptyMs, emptyMs, foundMs / emptyMs);
  // Means, not medians: frames come in two kinds here (with and without a new camera picture
  // to show and track, some 4.5 and 8 ms), and a median of such frames jumps between the two.
  std::vector<Measured> ordinary = walked["ordinary"];
  ordinary.insert(ordinary.end(), walked["after"].begin(), walked["after"].end());
  double captureMs = meanOf(walked["capture"]), ordinaryMs = meanOf(ordinary);
  std::printf(
      "screenshot: the capture's frame %.1f ms, an ordinary frame %.1f ms (means of %zu captures "
      "and the frames around them), ratio %.2f (goal 1.5)\n",
      captureMs, ordinaryMs, walked["capture"].size(), captureMs / ordinaryMs);

  auto shot = ovrenta::loadPicture(dir / "found.png");
  if (!shot) {
    std::fprintf(stderr, "%s\n", shot.error().message.c_str());
    return 1;
  }
  std::vector<double> ours, defaults;
  for (int i = 0; i < 7; ++i) {
    auto begin = Clock::now();
    auto png = ovrenta::encodePng(*shot);
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (!png) return 1;
    defaults.push_back(encodeWithDefaults(*shot));
  }
  std::printf(
      "encoding the %dx%d screenshot: %.1f ms, the encoder's defaults %.1f ms, ratio %.2f "
      "(goal under 60 ms)\n",
      shot->width, shot->height, median(ours), median(defaults), median(ours) / median(defaults));
  return 0;
}
