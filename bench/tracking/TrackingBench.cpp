// The tracker in one run: first on camera sequences rendered from real photographs (see
// RealBench.cpp) against the fair baseline and AKAZE, then against a typical ORB-every-frame
// program on synthetic sequences whose truth is known: speed, accuracy, jitter, time to first
// detection, wrong reports, and how detection scales with the size of the database. Every
// figure is printed beside the baseline's and as a ratio to it.
//
//   bench_tracking [--real on|off] [--real-frames N] [--akaze on|off] [--big N] [--dump DIR]
//                  [--baselines on|off]   off runs only our tracker (to profile it)
//                  [--pace camera|wait]   camera (the default) hands frames over at 30 a second
//                  as the viewer does; wait lets each search finish first (repeatable figures,
//                  better than a camera gives when a search outruns a frame)
//                  [--synthetic on|off] [--frames N] [--trials N] [--runs N]
//                  [--sizes 640x480,1280x720] [--databases 1,100,1000] [--only SEQUENCE]
//                  [--trace on]   every frame's error, of the synthetic and our real-photo runs
//                  [--targets usual|held-out]   held-out: 12 other photos as the targets, not
//                  the ones the tracker was developed on (needs python3-skimage)
//                  [--backgrounds N]   each sequence films the background photo N further on
//                  than usual (the same motions over other backgrounds)
//
// The real-photo sequences need opencv-doc installed, the held-out targets python3-skimage:
// scripts/setup bench installs both.
// --frames 120 --trials 20 --runs 30 measure the synthetic part longer.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaselineTracker.h"
#include "BenchSupport.h"
#include "RealBench.h"
#include "TestImages.h"
#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/Detector.h"
#include "platform/tracking/FeatureExtractor.h"
#include "platform/tracking/ImageTracker.h"
#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetCompiler.h"

namespace ovrenta::bench {
namespace {

struct Options {
  int frames = 30;
  int trials = 6;
  int runs = 9;
  std::vector<cv::Size> sizes = {{640, 480}, {1280, 720}};
  std::vector<int> databases = {1, 100, 1000};
  std::string only;    // run only the sequences whose name contains this
  bool trace = false;  // print our tracker's answer for every frame
  bool synthetic = true;
  bool real = true;
  RealOptions realOptions;
};

bool traceFrames = false;

// A busy, text-free picture; the same seed draws the same one.
cv::Mat asMat(const GrayImage& g) {
  return cv::Mat(g.height, g.width, CV_8UC1, const_cast<std::uint8_t*>(g.pixels.data()));
}

struct Sequence {
  std::string name;
  SyntheticScene scene;
  bool still = false;
};

std::vector<Sequence> sequences(const std::vector<TargetImage>& shown, cv::Size size, int n) {
  auto make = [&](std::string name, int target, std::vector<SyntheticPlacement> keys,
                  SyntheticEffects effects, bool still = false, int frames = 0) {
    SyntheticScene s;
    s.width = size.width;
    s.height = size.height;
    s.frames = frames > 0 ? frames : n + 1;
    s.seed = static_cast<unsigned>(std::hash<std::string>{}(name)&0xFFFF);
    s.targets = {shown[target]};
    s.paths = {{0, std::move(keys)}};
    s.effects = effects;
    return Sequence{std::move(name), std::move(s), still};
  };
  const SyntheticEffects plain{2.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<SyntheticPlacement> fast;
  for (int f = 0; f <= n; f += 10)
    fast.push_back({f, (f / 10) % 2 ? 0.65 : 0.35, 0.5, 0.5, 0, 0, 0});
  if (fast.back().frame != n) fast.push_back({n, 0.5, 0.5, 0.5, 0, 0, 0});
  return {
      make("scale 0.3-2x", 0,
           {{0, 0.5, 0.5, 0.5},
            {n / 3, 0.5, 0.5, 0.15},
            {2 * n / 3, 0.5, 0.5, 1.0},
            {n, 0.5, 0.5, 0.5}},
           plain),
      make("rotation 360", 1, {{0, 0.5, 0.5, 0.6, 0}, {n, 0.5, 0.5, 0.6, 360}}, plain),
      make("tilt 60", 2,
           {{0, 0.5, 0.5, 0.55}, {n / 2, 0.5, 0.5, 0.55, 0, 60, 0}, {n, 0.5, 0.5, 0.55, 0, 0, -60}},
           plain),
      make("fast + blur", 0, fast, {2.0, 0.0, 0.6, 0.0, 0.0}),
      make("noise", 1, {{0, 0.45, 0.5, 0.55, 0}, {n, 0.55, 0.5, 0.5, 20, 15, 0}},
           {10.0, 0.0, 0.0, 0.0, 0.0}),
      make("lighting", 2, {{0, 0.45, 0.5, 0.55, 0}, {n, 0.55, 0.5, 0.5, -20, 0, 15}},
           {2.0, 0.0, 0.0, 1.0, 0.0}),
      make("occlusion 30%", 0, {{0, 0.45, 0.5, 0.6, 0}, {n, 0.55, 0.5, 0.55, 15, 10, 10}},
           {2.0, 0.0, 0.0, 0.0, 0.3}),
      // Panned away and back at about two thirds of the frame's width a second.
      make("leave/re-enter", 1,
           {{0, 0.5, 0.5, 0.5},
            {n / 5, 0.5, 0.5, 0.5},
            {n / 5 + 4, 0.53, 0.5, 0.5},
            {n, 1.25, 0.5, 0.5},
            {6 * n / 5, 1.25, 0.5, 0.5},
            {6 * n / 5 + 4, 1.22, 0.5, 0.5},
            {2 * n, 0.5, 0.5, 0.5}},
           plain, false, 2 * n + 1),
      make("still", 2, {{0, 0.5, 0.5, 0.55, 5, 10, 5}, {n, 0.5, 0.5, 0.55, 5, 10, 5}}, plain, true),
  };
}

struct Stats {
  int frames = 0;
  double cpu = 0;
  int evaluated = 0;  // frames with the target wholly in view
  int within = 0;     // of those, reported with mean corner error under 5 px
  double errorSum = 0;
  int errorCount = 0;
  int wrong = 0;  // frames with a report of a target that is not in view
  double jitterSq = 0;
  int jitterCount = 0;

  void add(const Stats& o) {
    frames += o.frames, cpu += o.cpu, evaluated += o.evaluated, within += o.within;
    errorSum += o.errorSum, errorCount += o.errorCount, wrong += o.wrong;
    jitterSq += o.jitterSq, jitterCount += o.jitterCount;
  }
  double fps() const { return cpu > 0 ? frames / cpu : 0; }
  double precision() const { return evaluated ? 100.0 * within / evaluated : 0; }
  double error() const { return errorCount ? errorSum / errorCount : 0; }
  double jitter() const { return jitterCount ? std::sqrt(jitterSq / jitterCount) : 0; }
};

struct Rendered {
  std::vector<CameraFrame> frames;
  std::vector<SyntheticTruth> truth;  // of the one shown target
};

Rendered render(const SyntheticScene& scene) {
  Rendered r;
  SyntheticCamera camera(scene);
  CameraFrame frame;
  while (camera.read(frame).value_or(false)) {
    frame.rgb.clear();
    r.frames.push_back(frame);
    r.truth.push_back(camera.truth()[0]);
  }
  return r;
}

bool wholeInView(const SyntheticTruth& t, cv::Size size) {
  if (!t.visible) return false;
  for (const auto& c : t.corners)
    if (c.x < 0 || c.y < 0 || c.x > size.width || c.y > size.height) return false;
  return true;
}

double error(const Quad& q, const SyntheticTruth& t) {  // q in pixel-centre coordinates
  double sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += std::hypot(q[i].x + 0.5 - t.corners[i].x, q[i].y + 0.5 - t.corners[i].y);
  return sum / 4;
}

// Scores one frame's answer: `corners` is the shown target's outline when reported.
void score(Stats& s, const std::optional<Quad>& corners, bool wrongReport,
           const SyntheticTruth& truth, cv::Size size, std::optional<Quad>& last, bool still) {
  ++s.frames;
  s.wrong += wrongReport;
  if (corners && truth.visible) {
    const double e = error(*corners, truth);
    if (wholeInView(truth, size)) {
      s.errorSum += e;
      ++s.errorCount;
    }
  }
  if (wholeInView(truth, size)) {
    ++s.evaluated;
    s.within += corners && error(*corners, truth) < 5.0;
  }
  if (still && corners && last)
    for (int i = 0; i < 4; ++i) {
      const cv::Point2d d = (*corners)[i] - (*last)[i];
      s.jitterSq += d.dot(d);
      ++s.jitterCount;
    }
  last = corners;
}

Stats runOurs(const TargetDatabase& db, const Rendered& seq, const std::string& shown,
              cv::Size size, bool still, TrackerOptions options = {}) {
  ImageTracker tracker(options);
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  Stats s;
  std::optional<Quad> last;
  const double start = cpuSeconds();
  // Frames arrive at 30 a second, as from a camera, so the worker has the time a real camera
  // gives it; waiting costs no CPU time, so the rate below is still frames per CPU second.
  double next = wallSeconds();
  for (std::size_t f = 0; f < seq.frames.size(); ++f) {
    next += 1.0 / 30.0;
    tracker.processFrame(GrayImageView::of(seq.frames[f].gray), seq.frames[f].intrinsics);
    waitUntil(next);
    // The answer for this frame is read just before the next one arrives, as a view that
    // draws between camera frames would.
    tracker.collect();
    std::optional<Quad> corners;
    bool wrong = false;
    for (const auto& r : tracker.records()) {
      if (!isFound(r.state)) continue;
      if (r.name == shown && seq.truth[f].visible)
        corners = quadOf(r);
      else
        wrong = true;
    }
    if (traceFrames)
      std::fprintf(stderr, "frame %zu: %s error %.2f\n", f, corners ? "found" : "-",
                   corners ? error(*corners, seq.truth[f]) : 0.0);
    score(s, corners, wrong, seq.truth[f], size, last, still);
  }
  // The worker's share of the work is CPU time of this process too; count it all.
  s.cpu = cpuSeconds() - start;
  return s;
}

Stats runBaseline(BaselineTracker& baseline, const std::vector<std::string>& names,
                  const Rendered& seq, const std::string& shown, cv::Size size, bool still) {
  Stats s;
  std::optional<Quad> last;
  const double start = cpuSeconds();
  for (std::size_t f = 0; f < seq.frames.size(); ++f) {
    const auto found = baseline.process(asMat(seq.frames[f].gray));
    std::optional<Quad> corners;
    bool wrong = false;
    for (const auto& x : found) {
      if (names[x.target] == shown && seq.truth[f].visible)
        corners = x.corners;
      else
        wrong = true;
    }
    score(s, corners, wrong, seq.truth[f], size, last, still);
  }
  s.cpu = cpuSeconds() - start;
  return s;
}

std::string ratio(double ours, double theirs) {
  if (theirs <= 0) return "   -";
  char b[32];
  std::snprintf(b, sizeof b, "%6.2fx", ours / theirs);
  return b;
}

// Targets beyond the shown ones, to fill large databases: compiled in parallel without the
// quality rating, which only the publisher needs.
std::vector<TargetData> fillers(int count, unsigned seed) {
  std::vector<TargetData> out(count);
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < threads; ++w)
    pool.emplace_back([&, w] {
      const FeatureExtractor extractor;
      for (int i = static_cast<int>(w); i < count; i += static_cast<int>(threads)) {
        out[i] = benchTarget(extractor, "filler" + std::to_string(i), 25,
                             testing::texturedMat(240, 300, seed + i));
      }
    });
  for (auto& t : pool) t.join();
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Options parse(int argc, char** argv) {
  Options o;
  auto list = [](const char* s) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = s;; ++p) {
      if (*p == ',' || *p == 0) {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
        if (*p == 0) break;
      } else {
        cur += *p;
      }
    }
    return out;
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--frames")
      o.frames = std::max(12, std::atoi(argv[i + 1]));
    else if (key == "--trials")
      o.trials = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--runs")
      o.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--only")
      o.only = argv[i + 1];
    else if (key == "--trace")
      o.trace = std::string(argv[i + 1]) == "on";
    else if (key == "--real")
      o.real = std::string(argv[i + 1]) == "on";
    else if (key == "--synthetic")
      o.synthetic = std::string(argv[i + 1]) == "on";
    else if (key == "--akaze")
      o.realOptions.akaze = std::string(argv[i + 1]) == "on";
    else if (key == "--baselines")
      o.realOptions.baselines = std::string(argv[i + 1]) == "on";
    else if (key == "--real-frames")
      o.realOptions.frames = std::max(20, std::atoi(argv[i + 1]));
    else if (key == "--dump")
      o.realOptions.dump = argv[i + 1];
    else if (key == "--pace")
      o.realOptions.pace = std::string(argv[i + 1]) == "wait" ? Pace::Wait : Pace::Camera;
    else if (key == "--targets")
      o.realOptions.heldOut = std::string(argv[i + 1]) == "held-out";
    else if (key == "--backgrounds")
      o.realOptions.backgroundShift = std::max(0, std::atoi(argv[i + 1]));
    else if (key == "--big")
      o.realOptions.big = std::max(0, std::atoi(argv[i + 1]));
    else if (key == "--sizes") {
      o.sizes.clear();
      for (const auto& s : list(argv[i + 1])) {
        int w = 0, h = 0;
        if (std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w >= 160 && h >= 120)
          o.sizes.emplace_back(w, h);
      }
    } else if (key == "--databases") {
      o.databases.clear();
      for (const auto& s : list(argv[i + 1]))
        o.databases.push_back(std::max(1, std::atoi(s.c_str())));
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  return o;
}

}  // namespace
}  // namespace ovrenta::bench

int main(int argc, char** argv) {
  using namespace ovrenta;
  using namespace ovrenta::bench;
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return loadOnly(argv[2]);
  Options options = parse(argc, argv);
  traceFrames = options.trace;
  options.realOptions.trace = options.trace;
  cv::setNumThreads(0);  // one core: no OpenCV worker threads for either side
  options.realOptions.sizes = options.sizes;
  options.realOptions.only = options.only;
  if (options.real) {
    if (const int r = runRealBench(options.realOptions, argv[0]); r != 0) return r;
    std::printf("\n\n");
  }
  if (!options.synthetic) return 0;

  // Three targets to show, and two look-alikes of the first (half of it redrawn) so that a
  // detector that trusts shared features reports the wrong one.
  std::vector<TargetImage> shown;
  for (int i = 0; i < 3; ++i)
    shown.push_back({"target" + std::to_string(i),
                     testing::toGray(testing::texturedMat(600, 800, 100 + i)), 21, 28});
  std::vector<TargetImage> all = shown;
  for (int i = 0; i < 2; ++i) {
    cv::Mat m = asMat(shown[0].image).clone();
    testing::texturedMat(300, 800, 200 + i).copyTo(m(cv::Rect(i == 0 ? 300 : 0, 0, 300, 800)));
    all.push_back({"lookalike" + std::to_string(i), testing::toGray(m), 21, 28});
  }
  auto compiled = TargetCompiler::compile(all);
  if (!compiled) {
    std::fprintf(stderr, "%s\n", compiled.error().message.c_str());
    return 1;
  }
  const TargetDatabase& db = compiled->database;
  std::vector<std::string> names;
  BaselineTracker baseline;
  for (const auto& t : db.content()->targets) {
    names.push_back(t.name);
    baseline.addTarget(t.reference.mat());
  }

  std::printf("Tracking benchmark: %d frames a sequence, database of %zu targets (2 look-alikes)\n",
              options.frames, names.size());
  std::printf(
      "fps: frames per CPU second of the whole process on one core; prec: frames with mean corner\n"
      "error < 5 px among frames with the target wholly in view; err: mean corner error (px)\n\n");
  std::printf("%-24s | %8s %6s %6s %5s | %8s %6s %6s %5s | %7s\n", "sequence", "fps", "prec%",
              "err", "wrong", "base fps", "prec%", "err", "wrong", "fps x");
  Stats oursAll, baseAll, oursStill, baseStill;
  for (const cv::Size size : options.sizes) {
    for (const Sequence& seq : sequences(shown, size, options.frames)) {
      if (!options.only.empty() && seq.name.find(options.only) == std::string::npos) continue;
      const Rendered r = render(seq.scene);
      const std::string name = seq.scene.targets[0].name;
      const Stats a = runOurs(db, r, name, size, seq.still);
      const Stats b = runBaseline(baseline, names, r, name, size, seq.still);
      oursAll.add(a);
      baseAll.add(b);
      if (seq.still) oursStill.add(a), baseStill.add(b);
      char label[64];
      std::snprintf(label, sizeof label, "%dx%d %s", size.width, size.height, seq.name.c_str());
      std::printf("%-24s | %8.1f %6.1f %6.2f %5d | %8.1f %6.1f %6.2f %5d | %s\n", label, a.fps(),
                  a.precision(), a.error(), a.wrong, b.fps(), b.precision(), b.error(), b.wrong,
                  ratio(a.fps(), b.fps()).c_str());
      std::fflush(stdout);
    }
  }
  std::printf("%-24s | %8.1f %6.1f %6.2f %5d | %8.1f %6.1f %6.2f %5d | %s\n\n", "all sequences",
              oursAll.fps(), oursAll.precision(), oursAll.error(), oursAll.wrong, baseAll.fps(),
              baseAll.precision(), baseAll.error(), baseAll.wrong,
              ratio(oursAll.fps(), baseAll.fps()).c_str());

  // Frames until first detection of a target filling 15 % of a 640x480 frame, with frames
  // arriving at 30 a second as from a camera, so the worker has the time a real one gives it.
  std::vector<double> oursFirst, baseFirst;
  const double size15 = std::sqrt(0.15 * 640.0 * 480.0 / (0.75 * 480.0 * 480.0));
  for (int trial = 0; trial < options.trials; ++trial) {
    cv::RNG rng(900 + trial);
    SyntheticScene s;
    s.frames = 12;
    s.seed = 50 + trial;
    s.targets = {shown[trial % 3]};
    const SyntheticPlacement p{0,
                               rng.uniform(0.4, 0.6),
                               rng.uniform(0.42, 0.58),
                               size15,
                               rng.uniform(-40.0, 40.0),
                               rng.uniform(-25.0, 25.0),
                               rng.uniform(-25.0, 25.0)};
    SyntheticPlacement q = p;
    q.frame = 12;
    s.paths = {{0, {p, q}}};
    const Rendered r = render(s);
    ImageTracker tracker;
    tracker.activate(tracker.addDatabase(db));
    tracker.start();
    int ours = 99, theirs = 99;
    const double period = 1.0 / 30.0;
    double next = wallSeconds();
    for (std::size_t f = 0; f < r.frames.size(); ++f) {
      next += period;
      tracker.processFrame(GrayImageView::of(r.frames[f].gray), r.frames[f].intrinsics);
      const auto* rec = &tracker.records()[trial % 3];
      if (ours == 99 && isFound(rec->state)) ours = static_cast<int>(f) + 1;
      if (theirs == 99) {
        for (const auto& x : baseline.process(asMat(r.frames[f].gray)))
          if (x.target == trial % 3) theirs = static_cast<int>(f) + 1;
      }
      waitUntil(next);
    }
    oursFirst.push_back(ours);
    baseFirst.push_back(theirs);
  }
  const double oursWorst = *std::max_element(oursFirst.begin(), oursFirst.end());
  const double baseWorst = *std::max_element(baseFirst.begin(), baseFirst.end());

  // Detection time against databases of growing size: the shown target plus fillers.
  std::printf("%-24s | %12s %6s | %12s %6s | %7s\n", "detection, database of", "ours ms", "found",
              "base ms", "found", "time x");
  SyntheticScene probe;
  probe.frames = 1;
  probe.targets = {shown[0]};
  probe.paths = {{0, {{0, 0.5, 0.5, 0.55, 10, 10, 0}}}};
  const Rendered frame = render(probe);
  const int largest = *std::max_element(options.databases.begin(), options.databases.end());
  const auto filler = fillers(largest - 1, 5000);
  std::map<int, double> oursMs, baseMs;
  const Detector detector;
  for (const int n : options.databases) {
    std::vector<TargetData> targets = {db.content()->targets[0]};
    targets.insert(targets.end(), filler.begin(), filler.begin() + (n - 1));
    BaselineTracker base;
    for (const auto& t : targets) base.addTarget(t.reference.mat());
    const auto content = DatabaseContent::make(std::move(targets));
    const cv::Mat gray = asMat(frame.frames[0].gray);
    DetectionJob job;
    // Built once, as the tracker builds it for its frame before a search reads it.
    job.pyramid = FramePyramid::build(gray);
    job.databases = {{1, content}};
    std::vector<double> times, baseTimes;
    bool found = false, baseFound = false;
    for (int run = 0; run < options.runs; ++run) {
      const double t0 = cpuSeconds();
      const auto result = detector.run(job);
      times.push_back(cpuSeconds() - t0);
      found = std::any_of(result.found.begin(), result.found.end(),
                          [](const Detection& d) { return d.target == 0; });
    }
    for (int run = 0; run < (n >= 100 ? 1 : options.runs); ++run) {
      const double t0 = cpuSeconds();
      const auto result = base.process(gray);
      baseTimes.push_back(cpuSeconds() - t0);
      baseFound =
          std::any_of(result.begin(), result.end(), [](const auto& d) { return d.target == 0; });
    }
    oursMs[n] = 1000 * median(times);
    baseMs[n] = 1000 * median(baseTimes);
    std::printf("%-24d | %12.2f %6s | %12.2f %6s | %s\n", n, oursMs[n], found ? "yes" : "NO",
                baseMs[n], baseFound ? "yes" : "NO", ratio(oursMs[n], baseMs[n]).c_str());
  }

  const int small = options.databases.front(), big = options.databases.back();
  const double scaling = oursMs[big] / std::max(1e-9, oursMs[small]);
  const double baseScaling = baseMs[big] / std::max(1e-9, baseMs[small]);
  std::printf("\n%-44s %10s %10s %8s\n", "summary", "ours", "baseline", "ratio");
  std::printf("%-44s %10.1f %10.1f %8s\n", "frames per second (one core)", oursAll.fps(),
              baseAll.fps(), ratio(oursAll.fps(), baseAll.fps()).c_str());
  std::printf("%-44s %10.1f %10.1f %8s\n", "precision at 5 px, all sequences (%)",
              oursAll.precision(), baseAll.precision(),
              ratio(oursAll.precision(), baseAll.precision()).c_str());
  std::printf("%-44s %10.2f %10.2f %8s\n", "mean corner error (px)", oursAll.error(),
              baseAll.error(), ratio(oursAll.error(), baseAll.error()).c_str());
  std::printf("%-44s %10.3f %10.3f %8s\n", "jitter on the still sequences (px RMS)",
              oursStill.jitter(), baseStill.jitter(),
              ratio(oursStill.jitter(), baseStill.jitter()).c_str());
  std::printf("%-44s %10.1f %10.1f %8s\n", "frames to first detection, 15% of frame, worst",
              oursWorst, baseWorst, ratio(oursWorst, baseWorst).c_str());
  std::printf("%-44s %10d %10d\n", "frames with a wrong-target report", oursAll.wrong,
              baseAll.wrong);
  std::printf(
      "%-44s %10.2f %10.2f\n",
      ("detection time, " + std::to_string(big) + " vs " + std::to_string(small) + " targets")
          .c_str(),
      scaling, baseScaling);

  std::printf("\ngoals\n");
  auto goal = [](const char* what, bool met) {
    std::printf("  %-58s %s\n", what, met ? "met" : "NOT MET");
  };
  goal(">= 5x the baseline's frames per second", oursAll.fps() >= 5 * baseAll.fps());
  goal("precision at 5 px >= the baseline's and >= 95 %",
       oursAll.precision() >= baseAll.precision() && oursAll.precision() >= 95);
  goal("mean corner error <= 2 px", oursAll.error() <= 2);
  goal("jitter <= 0.3 px RMS", oursStill.jitter() <= 0.3);
  goal("first detection within 3 frames (15 % of the frame)", oursWorst <= 3);
  goal("no wrong-target reports", oursAll.wrong == 0);
  goal("detection in the largest database <= 3x the smallest", scaling <= 3);
  return 0;
}
