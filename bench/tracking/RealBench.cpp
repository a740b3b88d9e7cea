// The tracker on real photographs: the evaluation sequences of RealScenes against a 12-target
// and a large database, with the fair baseline (ORB on the downscaled frame, one LSH index,
// RANSAC, KLT between detections), AKAZE on every frame, and the old full-resolution ORB
// baseline, measured in the same run. Every figure is printed beside its goal.

#include "RealBench.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "BaselineTracker.h"
#include "BenchSupport.h"
#include "FairBaseline.h"
#include "RealScenes.h"
#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/FeatureExtractor.h"
#include "platform/tracking/ImageTracker.h"
#include "platform/tracking/TargetCompiler.h"

namespace ovrenta::bench {

namespace {

struct Report {
  int target;    // database index
  Quad corners;  // pixel-centre coordinates
};

double error(const Quad& q, const Quad& truth) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += std::hypot(q[i].x + 0.5 - truth[i].x, q[i].y + 0.5 - truth[i].y);
  return sum / 4;
}

// Figures of one method over some sequences.
struct Score {
  int evaluated = 0, within = 0;  // target-frames wholly in view / of those reported within 5 px
  double errorSum = 0;
  int errorCount = 0;
  int wrongTarget = 0;  // reports of a target not in view
  int wrongPose = 0;    // reports of a target in view more than 20 px off
  double jitterSq = 0;
  int jitterCount = 0;
  std::vector<int> firstReport;  // frames from wholly in view to a report, 10 %+ of the frame
  std::vector<int> entering;     // the same, while another target was followed
  int frames = 0;
  double cpu = 0;

  void add(const Score& o) {
    evaluated += o.evaluated, within += o.within, errorSum += o.errorSum;
    errorCount += o.errorCount, wrongTarget += o.wrongTarget, wrongPose += o.wrongPose;
    jitterSq += o.jitterSq, jitterCount += o.jitterCount, frames += o.frames, cpu += o.cpu;
    firstReport.insert(firstReport.end(), o.firstReport.begin(), o.firstReport.end());
    entering.insert(entering.end(), o.entering.begin(), o.entering.end());
  }
  double precision() const { return evaluated ? 100.0 * within / evaluated : 100.0; }
  double meanError() const { return errorCount ? errorSum / errorCount : 0; }
  double jitter() const { return jitterCount ? std::sqrt(jitterSq / jitterCount) : 0; }
  double fps() const { return cpu > 0 ? frames / cpu : 0; }
  int wrong() const { return wrongTarget + wrongPose; }
};

int worst(const std::vector<int>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::string fmt(const char* f, double a, double b = 0, double c = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

Score score(const Scene& scene, const RenderedScene& r,
            const std::vector<std::vector<Report>>& answers, bool trace = false) {
  Score s;
  const std::size_t paths = scene.paths.size();
  std::vector<int> waiting(paths, -1);  // frames since the target came wholly into view
  std::vector<bool> wasWhole(paths, false), withOthers(paths, false);
  std::vector<std::optional<Quad>> last(paths);
  std::vector<bool> reportedBefore(paths, false);
  for (std::size_t f = 0; f < r.frames.size(); ++f) {
    const std::vector<Report>& got = answers[f];
    ++s.frames;
    std::vector<std::optional<Quad>> seen(paths);
    for (const Report& rep : got) {
      bool matched = false;
      for (std::size_t p = 0; p < paths; ++p) {
        const Truth& t = r.truth[f][p];
        if (scene.paths[p].target != rep.target || !t.visible) continue;
        matched = true;
        if (error(rep.corners, t.corners) > 20) ++s.wrongPose;
        seen[p] = rep.corners;
      }
      if (!matched) ++s.wrongTarget;
    }
    for (std::size_t p = 0; p < paths; ++p) {
      const Truth& t = r.truth[f][p];
      if (scene.paths[p].target < 0) continue;
      const bool good = seen[p] && t.whole && error(*seen[p], t.corners) < 5;
      if (trace) {
        // The mean corner error, and how far the report is off on average along x and y.
        std::string off = "-";
        if (seen[p]) {
          cv::Point2d shift(0, 0);
          for (int c = 0; c < 4; ++c) shift += ((*seen[p])[c] - t.corners[c]) * 0.25;
          off = fmt("%.1f px (%+.1f, %+.1f)", error(*seen[p], t.corners), shift.x, shift.y);
        }
        std::printf("  frame %3zu path %zu: %-7s %s\n", f, p,
                    t.whole     ? "whole"
                    : t.visible ? "partly"
                                : "out",
                    off.c_str());
      }
      if (t.whole) {
        ++s.evaluated;
        s.within += good;
        if (seen[p]) s.errorSum += error(*seen[p], t.corners), ++s.errorCount;
        if (!wasWhole[p] && t.share >= 0.1) {
          waiting[p] = 0;
          bool others = false;
          for (std::size_t q = 0; q < paths; ++q) others = others || (q != p && reportedBefore[q]);
          withOthers[p] = others;
        }
      }
      if (waiting[p] >= 0) {
        ++waiting[p];
        if (good || !t.whole || f + 1 == r.frames.size()) {
          // Never reported while in view counts as all the frames it was there, plus one.
          const int frames = good ? waiting[p] : waiting[p] + 1;
          s.firstReport.push_back(frames);
          if (withOthers[p]) s.entering.push_back(frames);
          waiting[p] = -1;
        }
      }
      wasWhole[p] = t.whole;
      reportedBefore[p] = seen[p].has_value();
      if (scene.still && seen[p] && last[p])
        for (int c = 0; c < 4; ++c) {
          const cv::Point2d d = (*seen[p])[c] - (*last[p])[c];
          s.jitterSq += d.dot(d);
          ++s.jitterCount;
        }
      last[p] = seen[p];
    }
  }
  return s;
}

GrayImage toGray(const cv::Mat& m) {
  GrayImage g{m.cols, m.rows, {}};
  g.pixels.assign(m.datastart, m.dataend);
  return g;
}

Result<TargetDatabase> compile(const std::vector<Photo>& photos) {
  std::vector<TargetImage> images;
  for (const Photo& p : photos)
    images.push_back({p.name, toGray(p.gray), 20.0f, 20.0f * p.gray.rows / p.gray.cols});
  auto compiled = TargetCompiler::compile(images);
  OVRENTA_TRY(compiled);
  return compiled->database;
}

// Targets compiled without the quality rating (which only the publisher needs), in parallel.
std::vector<TargetData> compileFast(const std::vector<Photo>& photos) {
  std::vector<TargetData> out(photos.size());
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < threads; ++w)
    pool.emplace_back([&, w] {
      const FeatureExtractor extractor;
      for (std::size_t i = w; i < photos.size(); i += threads) {
        out[i] = benchTarget(extractor, photos[i].name,
                             20.0f * photos[i].gray.rows / photos[i].gray.cols, photos[i].gray);
      }
    });
  for (auto& t : pool) t.join();
  return out;
}

std::vector<Report> oursAnswer(const ImageTracker& tracker) {
  std::vector<Report> out;
  for (const auto& r : tracker.records()) {
    if (!isFound(r.state)) continue;
    out.push_back({r.target, quadOf(r)});
  }
  return out;
}

// Searches that ran past the next camera frame, over all runs of our tracker with --pace wait:
// where there are any, the wait gave those searches time a camera would not have.
int overruns = 0;
int searchFrames = 0;

// Runs our tracker over a scene as the viewer does: a search runs on the worker thread while
// frames go on, and its finds are taken on just before the next frame, as a view drawing between
// frames reads them. With `pace` Camera, frames come at 30 a second as from a camera, so how
// many frames a search spans depends on how busy the machine is. With Wait, each frame waits
// for the search under way to end before the next comes: what the viewer sees on a machine
// where a search fits in one frame interval, the same on every run. The frames that waited
// longer than a frame interval are counted, so a figure that the wait flattered shows.
Score runOurs(const TargetDatabase& db, const Scene& scene, const RenderedScene& r, Pace pace,
              bool trace = false) {
  ImageTracker tracker;
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  std::vector<std::vector<Report>> answers(r.frames.size());
  double next = wallSeconds();
  const double start = cpuSeconds();
  for (std::size_t f = 0; f < r.frames.size(); ++f) {
    next += 1.0 / 30.0;
    const cv::Mat& frame = r.frames[f];
    const double began = wallSeconds();
    tracker.processFrame(
        {frame.data, frame.cols, frame.rows, static_cast<std::ptrdiff_t>(frame.step)});
    if (pace == Pace::Wait) {
      tracker.waitAndCollect();
      ++searchFrames;
      overruns += wallSeconds() - began > 1.0 / 30.0;
    } else {
      waitUntil(next);
      tracker.collect();
    }
    answers[f] = oursAnswer(tracker);
  }
  const double cpu = cpuSeconds() - start;
  Score s = score(scene, r, answers, trace);
  s.cpu = cpu;
  return s;
}

Score runMethod(const Scene& scene, const RenderedScene& r,
                const std::function<std::vector<FairBaseline::Found>(const cv::Mat&)>& process) {
  std::vector<std::vector<Report>> answers(r.frames.size());
  const double start = cpuSeconds();
  for (std::size_t f = 0; f < r.frames.size(); ++f)
    for (const auto& x : process(r.frames[f])) answers[f].push_back({x.target, x.corners});
  const double cpu = cpuSeconds() - start;
  Score s = score(scene, r, answers);
  s.cpu = cpu;
  return s;
}

void goal(const char* what, const std::string& measured, bool met) {
  std::printf("  %-66s %-22s %s\n", what, measured.c_str(), met ? "met" : "NOT MET");
}


long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int loadOnly(const std::filesystem::path& xml) {
  // "none": the peak of the process with nothing loaded, to take off the load's.
  if (xml == "none") {
    std::printf("0 0 %ld\n", peakKb());
    return 0;
  }
  const double t0 = wallSeconds();
  auto db = TargetDatabase::load(xml);
  const double t1 = wallSeconds();
  if (!db) {
    std::printf("error %s\n", db.error().message.c_str());
    return 1;
  }
  std::printf("%zu %.4f %ld\n", db->targets().size(), t1 - t0, peakKb());
  return 0;
}

TargetData benchTarget(const FeatureExtractor& extractor, std::string name, float height,
                       const cv::Mat& gray) {
  TargetData t;
  t.name = std::move(name);
  t.width = 20;
  t.height = height;
  t.reference = makeReference(gray);
  FeatureSet f = extractor.reference(t.reference.mat());
  t.keypoints = std::move(f.keypoints);
  t.descriptors = std::move(f.descriptors);
  t.trackPoints = FeatureExtractor::trackPoints(t.reference.mat());
  return t;
}

int runRealBench(const RealOptions& o, const char* self) {
  const auto folder = photoFolder();
  if (!folder) {
    std::fprintf(stderr,
                 "real-photo sequences need OpenCV's sample photos: scripts/setup bench\n"
                 "(apt-get install opencv-doc python3-skimage),\n"
                 "or set OVRENTA_BENCH_PHOTOS to a folder holding the same files\n");
    return 2;
  }
  std::string error;
  auto photos = loadPhotos(*folder, error);
  if (!photos) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::filesystem::path targetFolder = *folder;
  if (o.heldOut) {
    const auto heldOut = heldOutFolder();
    if (!heldOut) {
      std::fprintf(stderr,
                   "the held-out targets need scikit-image's sample photos: scripts/setup bench\n"
                   "(apt-get install python3-skimage),\n"
                   "or set OVRENTA_BENCH_HELD_OUT to a folder holding the same files\n");
      return 2;
    }
    if (!useHeldOutTargets(*photos, *heldOut, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    targetFolder = *heldOut;
  }
  auto db = compile(photos->targets);
  if (!db) {
    std::fprintf(stderr, "compile: %s\n", db.error().message.c_str());
    return 1;
  }
  FairBaseline fair;
  AkazeBaseline akaze;
  BaselineTracker old;
  for (const auto& t : db->content()->targets) {
    fair.addTarget(t.reference.mat());
    if (o.akaze) akaze.addTarget(t.reference.mat());
    old.addTarget(t.reference.mat());
  }

  std::printf("Real photographs: %zu targets from %s, %zu backgrounds from %s; %d frames a "
              "sequence\n",
              photos->targets.size(), targetFolder.string().c_str(), photos->backgrounds.size(),
              folder->string().c_str(), o.frames);
  std::printf("prec: target-frames wholly in view reported within 5 px (no report is a miss);\n"
              "wrong: reports of a target not in view or > 20 px off; first: worst frames from\n"
              "wholly in view (>= 10 %% of the frame) to a report; fps: frames per CPU second\n"
              "ours: %s\n\n",
              o.pace == Pace::Wait
                  ? "each frame waits for the search under way (--pace wait; a search that runs "
                    "past a frame interval is counted below)"
                  : "frames at 30 a second, searches on the worker thread (--pace camera)");
  std::printf("%-34s | %6s %5s %5s %6s | %6s %5s %6s | %6s %5s | %6s %5s\n", "sequence", "prec%",
              "wrong", "first", "fps", "fair%", "wrong", "fps", "akaze%", "wrong", "old%", "wrong");

  std::map<std::string, Score> oursByKind, fairByKind, akazeByKind;
  Score oursAll, fairAll, akazeAll, oldAll, oursLook;
  std::map<int, Score> oursBySize, fairBySize;
  std::vector<std::pair<Scene, RenderedScene>> kept;  // for the large database
  for (const cv::Size size : o.sizes) {
    for (const Scene& scene : realScenes(size, o.frames, *photos, o.backgroundShift)) {
      if (!o.only.empty() && scene.name.find(o.only) == std::string::npos) continue;
      const RenderedScene r = render(scene, photos->targets, photos->backgrounds, photos->occluder);
      if (!o.dump.empty()) {
        std::string file = scene.name + "-" + std::to_string(size.width) + ".png";
        std::replace_if(file.begin(), file.end(), [](char c) { return c == ' ' || c == '/' || c == ':'; }, '_');
        std::filesystem::create_directories(o.dump);
        cv::imwrite((o.dump / file).string(), r.frames[r.frames.size() / 2]);
      }
      const Score a = runOurs(*db, scene, r, o.pace, o.trace);
      fair.reset();
      Score b, c, d;
      if (o.baselines) {
        b = runMethod(scene, r, [&](const cv::Mat& m) { return fair.process(m); });
        d = runMethod(scene, r, [&](const cv::Mat& m) {
          std::vector<FairBaseline::Found> out;
          for (const auto& x : old.process(m)) out.push_back({x.target, x.corners});
          return out;
        });
      }
      if (o.akaze && o.baselines)
        c = runMethod(scene, r, [&](const cv::Mat& m) { return akaze.process(m); });
      char label[64];
      std::snprintf(label, sizeof label, "%dx%d %s", size.width, size.height, scene.name.c_str());
      // Baselines not run show as dashes, never as figures.
      const std::string fairCells = o.baselines
                                        ? fmt("%6.1f %5.0f %6.1f", b.precision(), b.wrong(), b.fps())
                                        : std::string("     -     -      -");
      const std::string akazeCells = o.akaze && o.baselines
                                         ? fmt("%6.1f %5.0f", c.precision(), c.wrong())
                                         : std::string("     -     -");
      const std::string oldCells =
          o.baselines ? fmt("%6.1f %5.0f", d.precision(), d.wrong()) : std::string("     -     -");
      std::printf("%-34s | %6.1f %5d %5d %6.1f | %s | %s | %s\n", label, a.precision(), a.wrong(),
                  worst(a.firstReport), a.fps(), fairCells.c_str(), akazeCells.c_str(),
                  oldCells.c_str());
      std::fflush(stdout);
      if (scene.kind == "look-alike") {
        oursLook.add(a);
      } else {
        oursByKind[scene.kind].add(a);
        fairByKind[scene.kind].add(b);
        akazeByKind[scene.kind].add(c);
        oursAll.add(a), fairAll.add(b), akazeAll.add(c), oldAll.add(d);
      }
      oursBySize[size.width].add(a);
      fairBySize[size.width].add(b);
      if (o.big > 0 && size == o.sizes.front()) kept.emplace_back(scene, r);
    }
  }

  std::printf("\n%-26s | %8s %8s %8s\n", "class", "ours %", "fair %", "akaze %");
  std::string worstKind;
  double worstPrecision = 101;
  const auto percent = [](bool measured, const Score& s) {
    return measured ? fmt("%8.1f", s.precision()) : std::string("       -");
  };
  for (const auto& [kind, s] : oursByKind) {
    std::printf("%-26s | %8.1f %s %s\n", kind.c_str(), s.precision(),
                percent(o.baselines, fairByKind[kind]).c_str(),
                percent(o.baselines && o.akaze, akazeByKind[kind]).c_str());
    if (kind != "still" && s.precision() < worstPrecision)
      worstPrecision = s.precision(), worstKind = kind;
  }
  std::printf("%-26s | %8.1f %s %s   (old baseline %s)\n", "all", oursAll.precision(),
              percent(o.baselines, fairAll).c_str(),
              percent(o.baselines && o.akaze, akazeAll).c_str(),
              percent(o.baselines, oldAll).c_str());

  // The large database: the 12 targets among fillers, saved, loaded in a fresh process (so the
  // peak is the load's), and run over the first size's sequences.
  double loadSeconds = 0, perTargetKb = 0;
  long peak = 0, empty = 0;  // KB: the loading process's peak, and an idle one's
  int bigWrong = -1;
  double bigPrecision = 0;
  if (o.big > 0) {
    std::vector<Photo> all = photos->targets;
    for (auto& p : fillerPhotos(*photos, o.big - static_cast<int>(photos->targets.size())))
      all.push_back(std::move(p));
    const TargetDatabase big(DatabaseContent::make(compileFast(all)));
    const auto dir = std::filesystem::temp_directory_path() / "ovrenta-bench-tracking";
    std::filesystem::remove_all(dir);
    if (auto saved = big.save(dir); !saved) {
      std::fprintf(stderr, "save: %s\n", saved.error().message.c_str());
      return 1;
    }
    perTargetKb = std::filesystem::file_size(dir / "dataset.dat") / 1024.0 / o.big;
    auto measure = [&](const std::string& what, double& seconds, long& kb) {
      const std::string command = std::string(self) + " --load " + what;
      if (FILE* p = popen(command.c_str(), "r")) {
        std::size_t n = 0;
        if (std::fscanf(p, "%zu %lf %ld", &n, &seconds, &kb) != 3) kb = -1;
        pclose(p);
      }
    };
    measure((dir / "dataset.xml").string(), loadSeconds, peak);
    double none = 0;
    measure("none", none, empty);
    Score bigAll;
    for (const auto& [scene, r] : kept) {
      const Score one = runOurs(big, scene, r, o.pace);
      // Which sequence a wrong report came from, for a figure that varies with the machine's load.
      if (one.wrong() > 0)
        std::printf("%d-target database, %s: %d wrong reports\n", o.big, scene.name.c_str(),
                    one.wrong());
      bigAll.add(one);
    }
    bigWrong = bigAll.wrong();
    bigPrecision = bigAll.precision();
    std::filesystem::remove_all(dir);
    std::printf("\n%d-target database: %.1f KB a target, load %.3f s, process peak %.1f MB (%.1f MB "
                "of it the database's, over an idle process's %.1f MB); over the %dx%d "
                "sequences: precision %.1f %%, %d wrong reports\n",
                o.big, perTargetKb, loadSeconds, peak / 1024.0, (peak - empty) / 1024.0,
                empty / 1024.0, o.sizes.front().width, o.sizes.front().height, bigPrecision,
                bigWrong);
  }

  std::printf("\n%-26s | %10s %10s %8s\n", "speed", "ours fps", "fair fps", "ratio");
  bool fast = o.baselines;
  for (const auto& [width, s] : oursBySize) {
    if (!o.baselines) {
      std::printf("%-26d | %10.1f %10s %8s\n", width, s.fps(), "-", "-");
      continue;
    }
    const double ratio = s.fps() / std::max(1e-9, fairBySize[width].fps());
    fast = fast && ratio >= 5;
    std::printf("%-26d | %10.1f %10.1f %7.2fx\n", width, s.fps(), fairBySize[width].fps(), ratio);
  }

  if (o.pace == Pace::Wait)
    std::printf("\nframes of ours that waited longer than a frame interval (1/30 s): %d of %d%s\n",
                overruns, searchFrames,
                overruns ? "; on those the latency figures are better than a camera's" : "");

  std::printf("\ngoals (real photographs)\n");
  goal("precision at 5 px over all sequences >= 95 %", fmt("%.1f %%", oursAll.precision()),
       oursAll.precision() >= 95);
  goal(("worst sequence class >= 90 % (" + worstKind + ")").c_str(),
       worstKind.empty() ? std::string("no class run") : fmt("%.1f %%", worstPrecision),
       !worstKind.empty() && worstPrecision >= 90);
  const int first = worst(oursAll.firstReport);
  goal("first report after wholly in view, 12 targets, >= 10 % of frame: <= 3", fmt("%.0f frames", first),
       first <= 3);
  const int entering = worst(oursAll.entering);
  goal("a new target entering while others are tracked: <= 5 frames",
       oursAll.entering.empty() ? std::string("no event") : fmt("%.0f frames", entering),
       !oursAll.entering.empty() && entering <= 5);
  const int wrong = oursAll.wrong() + oursLook.wrong() + std::max(0, bigWrong);
  goal("false reports incl. look-alike crops and the large database: 0",
       fmt("%.0f (look-alike %.0f, large db ", wrong, oursLook.wrong()) +
           (bigWrong < 0 ? std::string("not run)") : fmt("%.0f)", bigWrong)),
       wrong == 0);
  if (o.big > 0) {
    goal("large database load time <= 0.3 s", fmt("%.3f s", loadSeconds), loadSeconds <= 0.3);
    // The program around the database (this one links all of OpenCV's image modules) is not
    // the database's: the goal is on what loading it adds.
    goal("large database peak memory <= 150 MB (above an idle process)",
         fmt("%.1f MB (process %.1f)", (peak - empty) / 1024.0, peak / 1024.0),
         peak > 0 && empty > 0 && peak - empty <= 150 * 1024);
    goal("large database file size <= 60 KB a target", fmt("%.1f KB", perTargetKb),
         perTargetKb <= 60);
  }
  goal(">= 5x the fair baseline's frames per second at every size",
       o.baselines ? "see speed" : "not run (--baselines off)", fast);
  Score still = oursByKind["still"];
  goal("mean corner error on a still target <= 1 px", fmt("%.2f px", still.meanError()),
       still.meanError() <= 1);
  goal("jitter on a still target <= 0.05 px", fmt("%.3f px", still.jitter()), still.jitter() <= 0.05);
  return 0;
}

}  // namespace ovrenta::bench
