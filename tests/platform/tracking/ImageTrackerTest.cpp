#include "platform/tracking/ImageTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetCompiler.h"
#include "platform/tracking/TestImages.h"
#include "platform/tracking/TrackingScenes.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

using testing::cornerError;
using testing::Reported;
using testing::reportedOn;
using testing::runTracker;
using testing::TrackedRun;

constexpr int kWidth = 480;
constexpr int kHeight = 360;

// The seed decides the pattern, so equal arguments give the picture that a database was compiled
// from. The default of 21 by 28 keeps the 3 to 4 ratio of the 300 by 400 pixels.
TargetImage picture(const std::string& name, unsigned seed, float width = 21, float height = 28) {
  return {name, testing::texturedImage(300, 400, seed), width, height};
}

TargetDatabase compile(const std::vector<TargetImage>& images) {
  auto compiled = TargetCompiler::compile(images);
  EXPECT_TRUE(compiled) << compiled.error().message;
  // On failure the test is marked as failed and goes on with an empty database.
  return compiled ? compiled->database : TargetDatabase();
}

SyntheticScene scene(std::vector<TargetImage> targets, std::vector<SyntheticPath> paths, int frames,
                     SyntheticEffects effects = {}) {
  SyntheticScene s;
  s.width = kWidth;
  s.height = kHeight;
  s.frames = frames;
  // A fixed seed keeps a scene the same from run to run, which the exact frame numbers and error
  // limits below need.
  s.seed = 5;
  s.targets = std::move(targets);
  s.paths = std::move(paths);
  s.effects = effects;
  return s;
}

// Two 21 x 28 prints: "original", and "variant", the same picture with everything right of
// column `shared` (of 300) redrawn, so that the part left of it matches feature for feature.
std::pair<TargetImage, TargetImage> lookAlikes(unsigned seed, int shared) {
  cv::Mat left = testing::texturedMat(300, 400, seed);
  cv::Mat right = left.clone();
  testing::texturedMat(300 - shared, 400, seed + 1)
      .copyTo(right(cv::Rect(shared, 0, 300 - shared, 400)));
  return {{"original", testing::toGray(left), 21, 28}, {"variant", testing::toGray(right), 21, 28}};
}

TrackerOptions inlineOptions() {
  TrackerOptions o;
  // The search ends within processFrame(), so a target can be found in the very frame that first
  // shows it.
  o.detection = TrackerOptions::Detection::Inline;
  return o;
}

TrackerOptions backgroundOptions() {
  TrackerOptions o;
  // processFrame() starts a search and returns without its result, which arrives with a later
  // frame, collect() or waitAndCollect().
  o.detection = TrackerOptions::Detection::Background;
  return o;
}

TEST(ImageTrackerTest, FollowsATargetAccuratelyThroughMotionAndImpairments) {
  struct Case {
    const char* what;
    std::vector<SyntheticPlacement> keys;
    SyntheticEffects effects;
  };
  // The last key is at frame 40 and 41 frames are filmed, so each movement is run to its end.
  const Case cases[] = {
      {"drifting and turning",
       {{0, 0.5, 0.5, 0.6, 0, 0, 0},
        {20, 0.45, 0.52, 0.7, 25, 0, 0},
        {40, 0.55, 0.48, 0.5, -30, 0, 0}},
       {}},
      {"tilting away",
       {{0, 0.5, 0.5, 0.6, 0, 0, 0},
        {20, 0.5, 0.5, 0.6, 0, 50, 0},
        {40, 0.5, 0.5, 0.55, 0, 20, -45}},
       {}},
      {"blur, noise and lighting",
       {{0, 0.5, 0.5, 0.6, 0, 0, 0}, {40, 0.4, 0.5, 0.6, 15, 15, 0}},
       {6.0, 1.2, 0.5, 0.8, 0.0}},
      {"a third hidden",
       {{0, 0.5, 0.5, 0.65, 0, 0, 0}, {40, 0.52, 0.48, 0.6, 10, 10, 10}},
       {2.0, 0, 0, 0, 0.3}},
  };
  const TargetDatabase db = compile({picture("poster", 11)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tracker for each case, so that a pose from one film cannot help in the next.
    ImageTracker tracker(inlineOptions());
    tracker.activate(tracker.addDatabase(db));
    tracker.start();
    SyntheticCamera camera(scene({picture("poster", 11)}, {{0, c.keys}}, 41, c.effects));
    const TrackedRun run = runTracker(tracker, camera, 41);
    ASSERT_EQ(run.records.size(), 41u);
    EXPECT_TRUE(isFound(run.records[0][0].state)) << "not found in the first frame";
    double sum = 0;
    int found = 0;
    for (std::size_t f = 0; f < run.records.size(); ++f) {
      const TrackingRecord& r = run.records[f][0];
      // Frames without a pose stay out of the average. The count of at least 39 found out of 41
      // keeps that from hiding more than two losses.
      if (!isFound(r.state)) continue;
      ++found;
      sum += cornerError(r, run.truth[f][0]);
      EXPECT_LT(cornerError(r, run.truth[f][0]), 5.0) << "frame " << f;
    }
    EXPECT_GE(found, 39);
    // Dividing by at least 1 avoids 0 / 0 when nothing was found.
    EXPECT_LT(sum / std::max(found, 1), 2.0);
    // The pose agrees with the camera that filmed it.
    const TrackingRecord& last = run.records.back()[0];
    const Pose& truth = run.truth.back()[0].pose;
    EXPECT_NEAR(last.pose.position.z, truth.position.z, 0.03 * truth.position.z);
    // Sideways error is also judged against the depth, because the true x may be close to 0 and
    // would allow almost no error.
    EXPECT_NEAR(last.pose.position.x, truth.position.x, 0.03 * truth.position.z);
    // A quaternion and its negative are the same rotation, hence the absolute value. Rounding can
    // lift the product just above 1, where acos gives NaN, hence the min. The limit of 3 degrees
    // corresponds to a product of about 0.99966.
    const double dot =
        std::abs(last.pose.rotation.w * truth.rotation.w + last.pose.rotation.x * truth.rotation.x +
                 last.pose.rotation.y * truth.rotation.y + last.pose.rotation.z * truth.rotation.z);
    EXPECT_LT(2 * std::acos(std::min(1.0, dot)) * 180 / 3.14159265, 3.0);
    // Seen from the target, the camera is in front of the print (target z points into it), as
    // far away as the target is from the camera.
    const Vec3d eye = last.pose.inverse().position;
    // Tilt shortens this component: at 45 degrees it is about 0.71 of the distance. Half the depth
    // leaves room for that and still rejects a camera behind the print.
    EXPECT_LT(eye.z, -0.5 * truth.position.z);
    EXPECT_NEAR(std::hypot(eye.x, eye.y, eye.z),
                std::hypot(truth.position.x, truth.position.y, truth.position.z),
                0.03 * truth.position.z);
  }
}

// Swept across the frame with something over half of it, the print smears and drags flow points
// along with the cover; once found it must be held on every frame, by the half still in view.
TEST(ImageTrackerTest, HoldsAPrintSweptAcrossWithHalfOfItCovered) {
  const TargetDatabase db = compile({picture("poster", 11)});
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  const std::vector<SyntheticPlacement> sweep{
      {0, 0.25, 0.5, 0.6, 0, 0, 0}, {20, 0.75, 0.5, 0.6, 0, 0, 0}, {40, 0.25, 0.5, 0.6, 0, 0, 0}};
  SyntheticCamera camera(scene({picture("poster", 11)}, {{0, sweep}}, 41, {2.0, 0, 0.5, 0, 0.5}));
  const TrackedRun run = runTracker(tracker, camera, 41);
  ASSERT_EQ(run.records.size(), 41u);
  std::size_t first = 0;
  while (first < run.records.size() && !isFound(run.records[first][0].state)) ++first;
  ASSERT_LE(first, 10u) << "not found while half covered";
  for (std::size_t f = first; f < run.records.size(); ++f) {
    const TrackingRecord& r = run.records[f][0];
    ASSERT_TRUE(isFound(r.state)) << "let go at frame " << f;
    EXPECT_LT(cornerError(r, run.truth[f][0]), 8.0) << "frame " << f;
  }
}

// Under something that covers more than half of it and slides to and fro, no single frame shows
// enough of the print to take it on; what the frames show between them does.
TEST(ImageTrackerTest, FindsAPrintThatSomethingMovingKeepsMostlyCovered) {
  const TargetDatabase db = compile({picture("poster", 31)});
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  const std::vector<SyntheticPlacement> still{{0, 0.5, 0.5, 0.7, 0, 0, 0},
                                              {120, 0.5, 0.5, 0.7, 0, 0, 0}};
  SyntheticCamera camera(scene({picture("poster", 31)}, {{0, still}}, 121, {2.0, 0, 0, 0, 0.58}));
  const Reported found = reportedOn(runTracker(tracker, camera, 121));
  // Within the precision the tracker is measured at; the cover drags some flow points along.
  EXPECT_LT(found.worst, 5.0) << "frame " << found.worstFrame;
  EXPECT_GE(found.first, 0) << "never found";
  EXPECT_LE(found.first, 100);
  EXPECT_GE(found.frames, 20);
}

// Something across the middle of the print, over half its height, leaves a strip above and a
// strip below: under half of it matches, as a crop of the picture would, but the two strips
// hold its top and bottom edges, which no crop smaller than the picture holds. It is found
// and followed by what shows, the flow kept off the cover.
TEST(ImageTrackerTest, FindsAndFollowsAPrintCoveredAcrossItsMiddle) {
  const TargetDatabase db = compile({picture("poster", 23, 28, 21)});
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  const std::vector<SyntheticPlacement> drift{{0, 0.48, 0.5, 0.7, 0, 0, 0},
                                              {60, 0.53, 0.52, 0.66, 5, 8, 0}};
  SyntheticEffects across{2.0, 0, 0, 0, 0.64};
  across.occlusionAcross = true;
  SyntheticCamera camera(scene({picture("poster", 23, 28, 21)}, {{0, drift}}, 61, across));
  const Reported found = reportedOn(runTracker(tracker, camera, 61));
  // Held where it lies: flow on strips beside a cover creeps along with the cover's edges.
  EXPECT_LT(found.worst, 2.0) << "frame " << found.worstFrame;
  ASSERT_GE(found.first, 0) << "never found";
  EXPECT_LE(found.first, 10);
  EXPECT_GE(found.frames, 61 - found.first - 3);
}

TEST(ImageTrackerTest, ReportsStatesAsATargetEntersStaysAndLeaves) {
  const TargetDatabase db = compile({picture("poster", 12)});
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(db));
  tracker.start();
  // Absent for 3 frames, in view, sliding off the right edge, gone.
  SyntheticCamera camera(scene({picture("poster", 12)},
                               {{0,
                                 {{3, 0.5, 0.5, 0.6, 0, 0, 0},
                                  {15, 0.5, 0.5, 0.6, 0, 0, 0},
                                  {30, 0.85, 0.5, 0.6, 0, 0, 0},
                                  {35, 0.85, 0.5, 0.6, 0, 0, 0}}}},
                               45));
  const TrackedRun run = runTracker(tracker, camera, 45);
  // Fatal because reports are indexed next. Four is the least for a full visit: detected, tracked,
  // extended, lost.
  ASSERT_GE(run.reports.size(), 4u);
  EXPECT_EQ(run.reports[0].frame, 3);
  // A target starts out as NoPose, so the three empty frames cause no report; only changes are
  // reported.
  EXPECT_EQ(run.reports[0].previous, TrackingState::NoPose);
  EXPECT_EQ(run.reports[0].state, TrackingState::Detected);
  EXPECT_EQ(run.reports[1].frame, 4);
  EXPECT_EQ(run.reports[1].state, TrackingState::Tracked);
  bool extended = false;
  for (const auto& r : run.reports) {
    EXPECT_EQ(r.name, "poster");
    if (r.state == TrackingState::ExtendedTracked) {
      extended = true;
      // The extended state is accepted only while part of the target is truly outside the frame.
      // The report's frame number serves as the index into the truth.
      EXPECT_FALSE(testing::wholeInView(run.truth[r.frame][0], kWidth, kHeight)) << r.frame;
    }
    if (r.state == TrackingState::NoPose) {
      EXPECT_GT(r.frame, 35) << "lost while in view";
    }
  }
  EXPECT_TRUE(extended);
  EXPECT_EQ(run.reports.back().state, TrackingState::NoPose);
  // The last key is at frame 35, so 36 is the first frame without the target, and the loss must be
  // reported there with no delay.
  EXPECT_EQ(run.reports.back().frame, 36);
}

// Searching every other frame while the camera shows no print must not cost a print that then
// comes into view more than a frame: whichever frame it appears on, it is found on that one or
// the next.
TEST(ImageTrackerTest, FindsAPrintAppearingAfterALongEmptyStretchWithinAFrame) {
  for (const int appears : {30, 31}) {
    const TargetDatabase db = compile({picture("poster", 31)});
    ImageTracker tracker(inlineOptions());
    tracker.activate(tracker.addDatabase(db));
    tracker.start();
    SyntheticCamera camera(scene({picture("poster", 31)},
                                 {{0, {{appears, 0.5, 0.5, 0.6, 0, 0, 0},
                                       {appears + 8, 0.5, 0.5, 0.6, 0, 0, 0}}}},
                                 appears + 9));
    const TrackedRun run = runTracker(tracker, camera, appears + 9);
    ASSERT_FALSE(run.reports.empty()) << "appearing at " << appears;
    EXPECT_LE(run.reports[0].frame, appears + 1) << "appearing at " << appears;
    EXPECT_GE(run.reports[0].frame, appears) << "appearing at " << appears;
  }
}

TEST(ImageTrackerTest, ReportsNothingWhereThereIsNoTarget) {
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(compile({picture("poster", 13), picture("flyer", 14)})));
  tracker.start();
  // The target never comes into view: background, noise and lighting only.
  SyntheticCamera camera(
      scene({picture("other", 15)}, {{0, {{100, 0.5, 0.5, 0.5}}}}, 40, {4.0, 0.0, 0.0, 1.0, 0.0}));
  const TrackedRun run = runTracker(tracker, camera, 40);
  // Records are kept for each frame even when no target is found; it is the reports that must stay
  // empty.
  EXPECT_EQ(run.records.size(), 40u);
  EXPECT_TRUE(run.reports.empty());
}

TEST(ImageTrackerTest, NeverReportsTheWrongOneOfTwoLookAlikeTargets) {
  // The second picture is the first with its right half redrawn.
  const auto [a, b] = lookAlikes(16, 150);
  ImageTracker tracker(inlineOptions());
  const int first = tracker.addDatabase(compile({a}));
  const int second = tracker.addDatabase(compile({b}));
  tracker.activate(first);
  tracker.activate(second);
  tracker.start();
  for (const TargetImage& shown : {a, b}) {
    SCOPED_TRACE(shown.name);
    SyntheticCamera camera(
        scene({shown}, {{0, {{0, 0.5, 0.5, 0.6, 0, 0, 0}, {30, 0.45, 0.5, 0.55, 20, 20, 0}}}}, 31,
              {3.0, 0.5, 0, 0.3, 0}));
    const TrackedRun run = runTracker(tracker, camera, 31);
    bool seen = false;
    for (const auto& r : run.reports) {
      EXPECT_EQ(r.name, shown.name) << "frame " << r.frame;
      seen = seen || r.name == shown.name;
    }
    EXPECT_TRUE(seen);
    tracker.stop();
    tracker.start();
  }
}

// Shown for long, moving and partly covered by something that slides to and fro, a print that
// shares two fifths of itself with a target never passes for that target: what the frames show
// of the target between them is the shared part, however many frames show it.
TEST(ImageTrackerTest, NeverTakesOnATargetFromThePartALookAlikeSharesWithIt) {
  const auto [original, variant] = lookAlikes(26, 120);
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(compile({original})));
  tracker.start();
  const std::vector<SyntheticPlacement> drift{{0, 0.5, 0.5, 0.65, 0, 0, 0},
                                              {60, 0.45, 0.5, 0.6, 15, 15, 0},
                                              {120, 0.55, 0.5, 0.65, -10, 0, 0}};
  SyntheticCamera camera(scene({variant}, {{0, drift}}, 121, {2.0, 0, 0, 0.3, 0.3}));
  const TrackedRun run = runTracker(tracker, camera, 121);
  for (const auto& r : run.reports) ADD_FAILURE() << r.name << " reported at frame " << r.frame;
}

TEST(ImageTrackerTest, FollowsTwoTargetsAtOnce) {
  const TargetImage left = picture("left", 18, 10, 13);
  const TargetImage right = picture("right", 19, 10, 13);
  ImageTracker tracker(inlineOptions());
  // Records follow the order of the images in the database, so index 0 is the left picture in the
  // records as well as in the scene's paths.
  tracker.activate(tracker.addDatabase(compile({left, right})));
  tracker.start();
  SyntheticCamera camera(
      scene({left, right},
            {{0, {{0, 0.27, 0.5, 0.55, 0, 0, 0}, {30, 0.3, 0.45, 0.6, -10, 0, 10}}},
             {1, {{0, 0.73, 0.5, 0.55, 0, 0, 0}, {30, 0.7, 0.55, 0.5, 10, 10, 0}}}},
            31));
  const TrackedRun run = runTracker(tracker, camera, 31);
  // Frames 0 and 1 are not judged, which leaves room for the two targets to be found one after the
  // other.
  for (std::size_t f = 2; f < run.records.size(); ++f)
    for (int t = 0; t < 2; ++t) {
      ASSERT_TRUE(isFound(run.records[f][t].state)) << "target " << t << " frame " << f;
      EXPECT_LT(cornerError(run.records[f][t], run.truth[f][t]), 3.0) << "frame " << f;
    }
}

// Shown beside a large print, a small one that the usual search cannot make out is found a
// couple of frames after the large one, not only when the search next looks at twice the
// resolution (about every 50 frames while a print is followed).
TEST(ImageTrackerTest, FindsASmallPrintShownBesideALargeOneWithinFrames) {
  const TargetImage large = picture("large", 21, 10, 13);
  const TargetImage small = picture("small", 22, 10, 13);
  ImageTracker tracker(inlineOptions());
  tracker.activate(tracker.addDatabase(compile({large, small})));
  tracker.start();
  SyntheticCamera camera(
      scene({large, small},
            {{0, {{0, 0.3, 0.5, 0.6, 0, 0, 0}, {20, 0.32, 0.5, 0.6, 5, 0, 0}}},
             {1, {{0, 0.78, 0.5, 0.2, 0, 0, 0}, {20, 0.76, 0.52, 0.2, 0, 10, 0}}}},
            21));
  const TrackedRun run = runTracker(tracker, camera, 21);
  std::size_t first = 0;
  while (first < run.records.size() && !isFound(run.records[first][1].state)) ++first;
  ASSERT_LE(first, 3u) << "the small print is not found";
  EXPECT_LT(cornerError(run.records[first][1], run.truth[first][1]), 3.0);
}

TEST(ImageTrackerTest, SearchesOnAWorkerAndReportsOnTheCallersThread) {
  ImageTracker tracker(backgroundOptions());
  tracker.activate(tracker.addDatabase(compile({picture("poster", 20)})));
  tracker.start();
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  // Compares thread ids at the moment of each report, since a handler written for the caller's
  // thread may touch its data without locks.
  tracker.addStateHandler([&](const TrackingRecord&, TrackingState) {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  SyntheticCamera camera(
      scene({picture("poster", 20)},
            {{0, {{0, 0.5, 0.5, 0.6, 0, 0, 0}, {400, 0.45, 0.5, 0.6, 30, 20, 0}}}}, 400));
  const TrackedRun run = runTracker(tracker, camera, 400);
  // The number of records stands for "not found". The loop below stops as soon as first holds a
  // real frame.
  std::size_t first = run.records.size();
  for (std::size_t f = 0; f < run.records.size() && first == run.records.size(); ++f)
    if (isFound(run.records[f][0].state)) first = f;
  // Also makes sure that the frames checked below exist: first + 1 up to first + 19.
  ASSERT_LT(first + 20, run.records.size()) << "never found";
  EXPECT_EQ(run.records[first][0].state, TrackingState::Detected);
  for (std::size_t f = first + 1; f < first + 20; ++f) {
    EXPECT_TRUE(isFound(run.records[f][0].state)) << f;
    // Measured against the truth of the same frame, not of the one searched, so the find has to be
    // carried forward over the frames that passed during the search.
    EXPECT_LT(cornerError(run.records[f][0], run.truth[f][0]), 3.0) << f;
  }
  EXPECT_FALSE(elsewhere);
}

TEST(ImageTrackerTest, CollectPlacesAFinishedSearchOnTheFrameItSearched) {
  ImageTracker tracker(backgroundOptions());
  tracker.activate(tracker.addDatabase(compile({picture("poster", 20)})));
  tracker.start();
  std::vector<TrackingState> reported;
  tracker.addStateHandler(
      [&](const TrackingRecord& r, TrackingState) { reported.push_back(r.state); });
  SyntheticCamera camera(
      scene({picture("poster", 20)}, {{0, {{0, 0.5, 0.5, 0.6, 10, 5, 0}, {5, 0.5, 0.5, 0.6}}}}, 2));
  CameraFrame frame;
  ASSERT_TRUE(camera.read(frame).value_or(false));
  // A copy, taken while the camera stands on the frame that is searched. The pose found later has
  // to match this frame.
  const SyntheticTruth truth = camera.truth()[0];

  tracker.processFrame(GrayImageView::of(frame.gray), frame.intrinsics);
  // The call that starts a search does not bring in its result.
  EXPECT_EQ(tracker.records()[0].state, TrackingState::NoPose);
  // No second frame: only collect() can bring the find in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!isFound(tracker.records()[0].state) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tracker.collect();
  }
  ASSERT_TRUE(isFound(tracker.records()[0].state)) << "the search never came in";
  EXPECT_EQ(tracker.records()[0].state, TrackingState::Detected);
  EXPECT_LT(cornerError(tracker.records()[0], truth), 2.0);
  // One find gives one report, however many times collect() was called before it was ready.
  EXPECT_EQ(reported, std::vector<TrackingState>{TrackingState::Detected});

  // Nothing more to collect: the record and the reports stay as they are.
  tracker.collect();
  EXPECT_EQ(reported.size(), 1u);
  // After stop() a late search is dropped, not reported.
  tracker.stop();
  tracker.collect();
  // stop() itself clears the pose, and the collect() after it must not bring one back.
  EXPECT_EQ(tracker.records()[0].state, TrackingState::NoPose);
}

// waitAndCollect() waits out the search the frame started, so its find is in at once; with
// nothing under way (a stopped tracker, a search already taken) it returns without waiting.
TEST(ImageTrackerTest, WaitAndCollectBringsInTheSearchOfTheLastFrame) {
  ImageTracker tracker(backgroundOptions());
  tracker.activate(tracker.addDatabase(compile({picture("poster", 20)})));
  tracker.start();
  SyntheticCamera camera(
      scene({picture("poster", 20)}, {{0, {{0, 0.5, 0.5, 0.6, 10, 5, 0}, {5, 0.5, 0.5, 0.6}}}}, 2));
  CameraFrame frame;
  ASSERT_TRUE(camera.read(frame).value_or(false));
  tracker.processFrame(GrayImageView::of(frame.gray), frame.intrinsics);
  tracker.waitAndCollect();
  EXPECT_EQ(tracker.records()[0].state, TrackingState::Detected);
  EXPECT_LT(cornerError(tracker.records()[0], camera.truth()[0]), 2.0);
  // No frame has come since, so the state stays Detected and does not advance to Tracked.
  tracker.waitAndCollect();
  EXPECT_EQ(tracker.records()[0].state, TrackingState::Detected);
  tracker.stop();
  tracker.waitAndCollect();
  EXPECT_EQ(tracker.records()[0].state, TrackingState::NoPose);
}

// A search's find arrives a frame or more after the frame it searched and is carried over to
// the frame that takes it on. A half-covered print is checked there as the search checked it
// (half of it may be covered), not as a print flow alone carries, or it is never taken on.
TEST(ImageTrackerTest, TakesOnAHalfCoveredPrintFoundByASearchThatSpannedAFrame) {
  ImageTracker tracker(backgroundOptions());
  tracker.activate(tracker.addDatabase(compile({picture("poster", 22)})));
  tracker.start();
  const std::vector<SyntheticPlacement> still{{0, 0.5, 0.5, 0.7, 5, 0, 30},
                                              {60, 0.5, 0.5, 0.7, 5, 0, 30}};
  SyntheticCamera camera(scene({picture("poster", 22)}, {{0, still}}, 61, {2.0, 0, 0, 0, 0.5}));
  CameraFrame frame;
  int first = -1;
  for (int f = 0; f < 60 && first < 0; ++f) {
    ASSERT_TRUE(camera.read(frame).value_or(false));
    tracker.processFrame(GrayImageView::of(frame.gray), frame.intrinsics);
    if (isFound(tracker.records()[0].state)) {
      first = f;
      EXPECT_LT(cornerError(tracker.records()[0], camera.truth()[0]), 3.0);
    }
    tracker.waitForSearch();
  }
  EXPECT_GE(first, 0) << "a find of the half-covered print was never taken on";
}

// A database read in the background arrives whole on a later call, in the order asked for,
// with the frames going on meanwhile; a failed read comes back as its error.
TEST(ImageTrackerTest, LoadsDatabasesInTheBackground) {
  test::TempDir folder;
  // save() writes a folder, and dataset.xml inside it is what the loading calls are given.
  ASSERT_TRUE(compile({picture("poster", 21)}).save(folder / "a"));
  ImageTracker tracker(inlineOptions());
  // The number returned stands for the load, not for the database. The database's id comes out of
  // finishLoad().
  const int good = tracker.beginLoad(folder / "a" / "dataset.xml");
  const int bad = tracker.beginLoad(folder / "c" / "dataset.xml");
  EXPECT_NE(good, bad);
  EXPECT_TRUE(tracker.records().empty());  // nothing is added before it is finished
  tracker.start();
  // An even grey frame gives the tracker something to process without any target in it.
  const GrayImage blank{320, 240, std::vector<std::uint8_t>(320 * 240, 90)};
  auto wait = [&](int ticket) {
    for (;;) {
      tracker.processFrame(GrayImageView::of(blank));
      // Two layers: an empty optional means that the read is still going on, and a filled one
      // holds either the database's id or an error. The move is needed because *done is not itself
      // a local variable, so returning it would copy.
      if (auto done = tracker.finishLoad(ticket)) return std::move(*done);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  auto a = wait(good);
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_EQ(tracker.databases().size(), 1u);
  EXPECT_EQ(tracker.databases()[0].path, folder / "a" / "dataset.xml");
  // A finished load adds the database but leaves it inactive, so its target is listed and not yet
  // searched for.
  EXPECT_FALSE(tracker.databases()[0].active);
  ASSERT_EQ(tracker.records().size(), 1u);
  EXPECT_EQ(tracker.records()[0].name, "poster");
  EXPECT_TRUE(tracker.activate(*a));
  auto missing = wait(bad);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("dataset.xml: cannot read"), std::string::npos);
  // Each number is handed out once.
  auto again = tracker.finishLoad(good);
  // A used number gives an error at once. An empty optional would tell a caller to keep waiting
  // for something that never comes.
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(tracker.databases().size(), 1u);
}

// A load given up before it was finished leaves nothing behind: its number is no longer known,
// the database is never added, and the read is let go whether it had ended or was still under
// way (that one on a later frame). Loads begun afterwards are not disturbed.
TEST(ImageTrackerTest, ForgetsABackgroundLoadThatIsGivenUp) {
  test::TempDir folder;
  ASSERT_TRUE(compile({picture("poster", 21)}).save(folder / "a"));
  const auto xml = folder / "a" / "dataset.xml";
  ImageTracker tracker(inlineOptions());
  tracker.start();
  const GrayImage blank{320, 240, std::vector<std::uint8_t>(320 * 240, 90)};
  // Cancelled reads are let go while frames are processed, so frames are fed until none is
  // pending. 2000 rounds of 5 ms limit the wait to at least 10 seconds.
  auto settle = [&] {
    for (int i = 0; i < 2000 && tracker.pendingLoads() > 0; ++i) {
      tracker.processFrame(GrayImageView::of(blank));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  for (const bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "read through before giving up" : "given up at once");
    const int ticket = tracker.beginLoad(xml);
    EXPECT_EQ(tracker.pendingLoads(), 1u);
    if (readFirst) {
      // Let the read end without collecting it.
      tracker.cancelLoad(-1);  // an unknown number changes nothing
      EXPECT_EQ(tracker.pendingLoads(), 1u);
      // Usually enough for this small file to be read. Nothing below depends on it, since settle()
      // copes with a read that is still under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tracker.cancelLoad(ticket);
    settle();
    EXPECT_EQ(tracker.pendingLoads(), 0u);
    auto late = tracker.finishLoad(ticket);
    // A cancelled number behaves like a used one: an immediate error, not "still reading".
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(*late);
    EXPECT_TRUE(tracker.databases().empty());
    EXPECT_TRUE(tracker.records().empty());
  }
  // A later load of the same database goes through as usual.
  const int next = tracker.beginLoad(xml);
  std::optional<Result<int>> done;
  // No frames are fed here: finishLoad() alone is enough to bring in a finished read.
  for (int i = 0; i < 2000 && !(done = tracker.finishLoad(next)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(*done) << done->error().message;
  EXPECT_EQ(tracker.databases().size(), 1u);
  EXPECT_EQ(tracker.pendingLoads(), 0u);
}

TEST(ImageTrackerTest, KeepsDatabasesLoadedAcrossActivation) {
  test::TempDir folder;
  ASSERT_TRUE(compile({picture("poster", 21)}).save(folder / "a"));
  ASSERT_TRUE(compile({picture("flyer", 22)}).save(folder / "b"));
  ImageTracker tracker(inlineOptions());
  auto a = tracker.loadDatabase(folder / "a" / "dataset.xml");
  auto b = tracker.loadDatabase(folder / "b" / "dataset.xml");
  ASSERT_TRUE(a && b);
  // Loading and activating are separate steps, also for the blocking call.
  EXPECT_TRUE(tracker.activeDatabases().empty());
  ASSERT_EQ(tracker.databases().size(), 2u);
  EXPECT_EQ(tracker.databases()[1].path, folder / "b" / "dataset.xml");
  EXPECT_TRUE(tracker.databases()[1].database.contains("flyer"));
  ASSERT_EQ(tracker.records().size(), 2u);
  EXPECT_EQ(tracker.records()[0].name, "poster");
  EXPECT_EQ(tracker.records()[0].width, 21.0f);

  auto missing = tracker.loadDatabase(folder / "c" / "dataset.xml");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("dataset.xml: cannot read"), std::string::npos);

  tracker.activate(*a);
  tracker.start();
  SyntheticCamera camera(
      scene({picture("poster", 21)}, {{0, {{0, 0.5, 0.5, 0.6}, {60, 0.5, 0.5, 0.6}}}}, 61));
  std::vector<std::pair<std::string, TrackingState>> reports;
  tracker.addStateHandler(
      [&](const TrackingRecord& r, TrackingState) { reports.emplace_back(r.name, r.state); });
  CameraFrame frame;
  auto step = [&](int n) {
    // The count is tested before the camera is read, so a step takes exactly n frames from the
    // film and none is lost between steps.
    for (int i = 0; i < n && camera.read(frame).value_or(false); ++i)
      tracker.processFrame(GrayImageView::of(frame.gray));  // no intrinsics: the 60 degree default
  };
  step(2);
  // Two frames give two reports: Detected, then Tracked.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(tracker.find(*a, "poster")->state, TrackingState::Tracked);
  // Switching to the other database loses the target at once; its database stays loaded.
  tracker.deactivate(*a);
  tracker.activate(*b);
  // The loss is reported by deactivate() itself; no frame has been processed in between.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2], (std::pair{std::string("poster"), TrackingState::NoPose}));
  step(5);
  // The film still shows the poster, but only the flyer's database is active, so nothing is found.
  EXPECT_EQ(reports.size(), 3u);
  ASSERT_EQ(tracker.activeDatabases().size(), 1u);
  EXPECT_EQ(tracker.activeDatabases()[0].id, *b);
  tracker.activate(*a);
  step(1);
  ASSERT_EQ(reports.size(), 4u);
  // After reactivation the target starts again from Detected, and the database did not have to be
  // read again.
  EXPECT_EQ(reports[3].second, TrackingState::Detected);
  // A disabled target is let go and not searched for.
  EXPECT_TRUE(tracker.setEnabled(*a, "poster", false));
  step(3);
  // Disabling adds exactly one report, the loss, although the poster stays in view for three more
  // frames.
  EXPECT_EQ(reports.size(), 5u);
  EXPECT_EQ(tracker.find(*a, "poster")->state, TrackingState::NoPose);
  tracker.setEnabled(*a, "poster", true);
  step(1);
  // Stopping reports the loss and ignores frames until started again.
  tracker.stop();
  EXPECT_EQ(reports.back().second, TrackingState::NoPose);
  // Taken after stop(), so that the loss it reports is included and any later report would show.
  const auto count = reports.size();
  step(3);
  EXPECT_EQ(reports.size(), count);
  EXPECT_TRUE(tracker.unload(*a));
  // Unloading removes the poster's record along with its database and leaves the flyer's, so a
  // record looked up earlier must be looked up again.
  EXPECT_EQ(tracker.records().size(), 1u);
  EXPECT_EQ(tracker.find(*a, "poster"), nullptr);
}

}  // namespace
}  // namespace ovrenta
