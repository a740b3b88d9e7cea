// Video figures, each against a baseline measured in the same run.
//
//   bench_video
//
// 1. Decoding on one core (the process is pinned to one CPU, FFmpeg's threads with it): a
//    1080p H.264 clip and a 720p VP9 clip with alpha, 30 frames a second, moving grain at
//    phone bit rates. Baseline: the clip's own length; the figure is how many times faster
//    than real time it decodes (goal: at least 1.5).
// 2. What a playing 720p video costs the frame loop: the loop paced at 30 frames a second on a
//    1080 x 1920 headless screen, each frame updated, drawn and read back, with a video on a
//    quad against the same scene with a still 720p picture on it, in rounds taken in turn. The
//    figure is the difference of the median frame times (goal: under 3 ms).

#include <sched.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/render/GlRenderer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/video/VideoFixture.h"
#include "platform/video/VideoPlayer.h"
#include "platform/videodecode/FfmpegVideoDecoder.h"
#include "support/MeasureProcess.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using ovrenta::test::median;
using ovrenta::test::VideoFixture;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Decodes the whole clip on one core; its length over the time taken.
double decodeSpeed(const std::filesystem::path& file, const char* name) {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
  auto start = Clock::now();
  auto decoder = ovrenta::openFfmpegVideo(file);
  int frames = 0;
  double last = 0;
  if (decoder) {
    while (true) {
      auto f = (*decoder)->next();
      if (!f || !*f) break;
      last = (*f)->time;
      ++frames;
    }
  }
  double took = seconds(Clock::now() - start);
  sched_setaffinity(0, sizeof all, &all);
  if (!decoder || frames == 0) {
    std::printf("%s: does not decode\n", name);
    return 0;
  }
  double length = last + 1.0 / 30;
  double speed = length / took;
  std::printf(
      "%-26s %3d frames, %.2f s of video decoded in %.2f s on one core: %.2fx real time "
      "(goal >= 1.5x) %s\n",
      name, frames, length, took, speed, speed >= 1.5 ? "ok" : "BELOW GOAL");
  return speed;
}

// Times of loop frames (update, draw, read back) paced at 30 a second, in milliseconds.
std::vector<double> loopFrames(const std::filesystem::path* video, int frames) {
  ovrenta::Log log;
  log.silence();
  ovrenta::Runtime runtime(log, ovrenta::TimeMode::Real, {});
  runtime.setScreenSize({1080, 1920});
  auto renderer = ovrenta::GlRenderer::createHeadless(
      runtime, [](const ovrenta::TextDraw& d) -> ovrenta::Result<ovrenta::Picture> {
        return ovrenta::Picture{d.width, d.height, {}};
      });
  if (!renderer) {
    std::printf("no renderer: %s\n", renderer.error().message.c_str());
    return {};
  }
  runtime.scene().createObject("Camera").addComponent<ovrenta::Camera>();
  auto& screen = runtime.scene().createObject("screen");
  screen.setLocalPosition({0, 0, 2});
  screen.setLocalScale({1.6f, 0.9f, 1});
  auto& r = screen.addComponent<ovrenta::MeshRenderer>();
  r.mesh = ovrenta::Mesh::builtin("quad");
  if (video != nullptr) {
    auto& player = runtime.scene().createObject("Player").addComponent<ovrenta::VideoPlayer>();
    player.url = "file://" + video->string();
    player.renderTargets = {&screen};
    player.play();
  } else {
    r.material.mainTexture = std::make_shared<const ovrenta::Picture>(
        ovrenta::Picture{1280, 720, ovrenta::PixelBytes(1280u * 720u * 4u, 128)});
  }
  std::vector<double> times;
  auto next = Clock::now();
  for (int i = 0; i < frames; ++i) {
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    auto start = Clock::now();
    runtime.frame();
    (void)(*renderer)->draw();
    (void)(*renderer)->readFrame();
    if (i >= 10) times.push_back(seconds(Clock::now() - start) * 1000);
  }
  return times;
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  ovrenta::test::TempDir dir{"bench-video"};
  struct Clip {
    const char* name;
    const char* file;
    VideoFixture recipe;
  };
  VideoFixture h264{"libx264", "yuv420p", 90, 30, 1920, 1080};
  h264.bitRate = 8'000'000;
  VideoFixture vp9{"libvpx-vp9", "yuva420p", 90, 30, 1280, 720};
  vp9.bitRate = 4'000'000;
  vp9.clearRight = true;
  VideoFixture h264small{"libx264", "yuv420p", 150, 30, 1280, 720};
  h264small.bitRate = 4'000'000;
  const Clip clips[] = {{"1080p H.264", "h264.mp4", h264},
                        {"720p VP9 with alpha", "vp9.webm", vp9},
                        {"720p H.264 (for the loop)", "h264-720.mp4", h264small}};
  for (const Clip& c : clips) {
    if (auto e = ovrenta::test::writeVideoFixture(dir / c.file, c.recipe); !e.empty()) {
      std::printf("%s: cannot encode the clip: %s\n", c.name, e.c_str());
      return 1;
    }
  }
  decodeSpeed(dir / clips[0].file, clips[0].name);
  decodeSpeed(dir / clips[1].file, clips[1].name);

  auto video = dir / clips[2].file;
  // Rounds taken in turn, so that a busy moment of the machine weighs on both alike.
  std::vector<double> stills, playings;
  for (int round = 0; round < 4; ++round) {
    auto a = loopFrames(nullptr, 70);
    auto b = loopFrames(&video, 70);
    stills.insert(stills.end(), a.begin(), a.end());
    playings.insert(playings.end(), b.begin(), b.end());
  }
  double still = median(stills);
  double playing = median(playings);
  double cost = playing - still;
  std::printf(
      "frame loop at 1080x1920, median: %.2f ms with a still picture (baseline), %.2f ms "
      "with a 720p video playing: the video costs %.2f ms a frame (goal < 3 ms) %s\n",
      still, playing, cost, cost < 3 ? "ok" : "ABOVE GOAL");
  return 0;
}
