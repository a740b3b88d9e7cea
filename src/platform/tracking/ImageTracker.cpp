#include "platform/tracking/ImageTracker.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <future>
#include <map>
#include <opencv2/core.hpp>

#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/DetectionWorker.h"
#include "platform/tracking/PoseEstimator.h"
#include "platform/tracking/TargetTracker.h"
#include "platform/tracking/TargetVerifier.h"

namespace ovrenta {

namespace {

using TargetKey = std::pair<int, int>;  // database id, target index

// Two followed targets over the same region cannot both be right.
constexpr double kSameRegion = 0.5;
// Frames within which two finds of one target are taken to show one steady motion.
constexpr std::int64_t kRecentFind = 12;
// With nothing followed and this many searches in a row fruitless (a third of a second at 30
// frames a second), the camera is looking at no print: every other frame is searched until
// something is found. A print coming into view is seen a frame later at most.
constexpr int kIdleAfter = 10;
constexpr std::int64_t kIdleInterval = 2;
// Partial finds of one print (see DetectionResult::partial) within this many frames of each other
// add up what they show; at least kPartialFinds of them showing kShownShare of its textured
// cells between them take it on. A print half covered by something that moves shows different
// parts of itself from frame to frame; a look-alike patch of a background, or a crop of the
// picture, shows the same part each time.
constexpr std::int64_t kPartialWindow = 45;
constexpr int kPartialFinds = 2;
// A target lost from following is looked for as it last looked for this many frames after,
// the latest few of them at a time.
constexpr std::int64_t kRecentWindow = 300;
constexpr std::size_t kMostRecent = 4;
constexpr double kShownShare = 0.6;

}  // namespace

struct ImageTracker::Impl {
  struct Database {
    int id;
    std::filesystem::path path;
    bool active = false;
    TargetDatabase database;
  };
  // A target being followed. `fresh` is true from adoption until the next frame begins; it
  // restarts the jitter filter and is passed on to the tracker's state().
  struct Followed {
    TargetTracker tracker;
    bool fresh = true;
  };
  // A copy of the record as it stood when the state changed, so later changes in the same frame do
  // not alter what the handler sees.
  struct Report {
    TrackingRecord record;
    TrackingState previous;
  };

  TrackerOptions options;
  std::vector<Database> databases;
  std::vector<TrackingRecord> records;
  std::map<TargetKey, std::size_t> recordIndex;
  std::map<TargetKey, Followed> followed;
  // The last find of each target (its frame and homography), so that a target found again soon
  // after can be carried forward along the motion between the two finds.
  std::map<TargetKey, std::pair<std::int64_t, cv::Matx33d>> finds;
  struct Partial {
    std::uint64_t shown = 0;
    int finds = 0;
    std::int64_t last = 0;
  };
  std::map<TargetKey, Partial> partials;
  // Targets lost from following, with the frame and where they were then.
  std::map<TargetKey, std::pair<std::int64_t, cv::Matx33d>> lost;
  std::vector<std::pair<int, StateHandler>> handlers;
  std::vector<Report> pending;
  FailureHandler failureHandler;
  int nextDatabase = 1;
  int nextHandler = 1;
  bool running = false;
  FramePyramid previous;
  CameraIntrinsics lastCamera;
  std::int64_t frame = 0;
  std::int64_t lastSearch = -1000000;
  int fruitless = 0;  // searches in a row that found nothing
  int usualFeatures = 0;  // features of the last search at the usual resolution
  int idleSearches = 0;  // searches in a row with nothing followed after them
  // Searches since the last one whose finds added a target (0: the last one did).
  int sinceFind = 1 << 20;
  // The constructor creates either this or inlineDetector, by the detection option; code shared by
  // both modes tests it for null.
  std::unique_ptr<DetectionWorker> worker;
  // Databases being read in the background, by the number beginLoad() gave out.
  std::map<int, std::pair<std::filesystem::path, std::future<Result<TargetDatabase>>>> loads;
  int nextLoad = 1;
  // Reads given up while still running, let go once they end.
  std::vector<std::future<Result<TargetDatabase>>> abandoned;
  std::unique_ptr<Detector> inlineDetector;

  // The pointer goes into a vector and holds only until a database is added or removed.
  Database* database(int id) {
    for (auto& d : databases)
      if (d.id == id) return &d;
    return nullptr;
  }

  // Builds the records anew in load order. A target that was there before keeps its state, pose,
  // corners and enabled flag, because its old record is moved over and only the identifying fields
  // are written again; records of removed databases are dropped.
  void rebuildRecords() {
    std::map<TargetKey, TrackingRecord> old;
    for (auto& r : records) old[{r.database, r.target}] = std::move(r);
    records.clear();
    recordIndex.clear();
    for (const auto& d : databases) {
      const auto& infos = d.database.targets();
      for (std::size_t i = 0; i < infos.size(); ++i) {
        const TargetKey key{d.id, static_cast<int>(i)};
        auto it = old.find(key);
        TrackingRecord r = it != old.end() ? std::move(it->second) : TrackingRecord{};
        r.database = d.id;
        r.target = static_cast<int>(i);
        r.name = infos[i].name;
        r.width = infos[i].width;
        r.height = infos[i].height;
        recordIndex[key] = records.size();
        records.push_back(std::move(r));
      }
    }
  }

  // Queues a report only for a real change. The record is copied here, so whatever belongs in the
  // report has to be written into it before this call.
  void setState(TrackingRecord& r, TrackingState state) {
    if (r.state == state) return;
    const TrackingState before = r.state;
    r.state = state;
    pending.push_back({r, before});
  }

  void lose(const TargetKey& key) {
    if (const auto it = followed.find(key); it != followed.end())
      lost[key] = {frame, it->second.tracker.homography()};
    followed.erase(key);
    if (auto it = recordIndex.find(key); it != recordIndex.end())
      setState(records[it->second], TrackingState::NoPose);
  }

  void loseAll(std::function<bool(const TargetKey&)> which) {
    // Keys are gathered first because lose() erases from the map being walked.
    std::vector<TargetKey> keys;
    for (const auto& [key, f] : followed)
      if (which(key)) keys.push_back(key);
    for (const auto& key : keys) lose(key);
  }

  void deliver() {
    // The queue is emptied before any handler runs, so a handler that calls back into the tracker
    // and causes new reports starts a new queue instead of changing the list being walked.
    auto reports = std::move(pending);
    pending.clear();
    // Because the list is copied, a handler removed by an earlier one still receives the rest of
    // this batch, and one added now starts with the next.
    const auto list = handlers;  // a handler may add or remove handlers
    for (const Report& r : reports)
      for (const auto& [handle, handler] : list) handler(r.record, r.previous);
  }

  DetectionJob makeJob(const FramePyramid& pyramid) {
    DetectionJob job;
    job.frame = frame;
    job.pyramid = pyramid;
    for (const auto& d : databases)
      if (d.active && d.database.content()) job.databases.emplace_back(d.id, d.database.content());
    for (const auto& r : records)
      if (!r.enabled) job.skip.insert({r.database, r.target});
    for (const auto& [key, f] : followed) {
      // A doubtful one is searched for again, where it is, to be replaced by a better find.
      if (f.tracker.doubtful()) continue;
      job.skip.insert(key);
      job.taken.push_back(f.tracker.outline());
    }
    job.maxResults = options.maxTargets - static_cast<int>(followed.size());
    // Right after a find, the next search looks past the best-voted targets too: a print the
    // vote ranks low among many others is often shown beside the one just found.
    job.fruitless = sinceFind == 0 ? std::max(fruitless, 1) : fruitless;
    // And if that finds nothing more, the one after looks at twice the resolution, for prints
    // too small there for the usual search.
    job.fine = sinceFind == 1;
    job.usualFeatures = usualFeatures;
    std::erase_if(lost, [&](const auto& l) { return frame - l.second.first > kRecentWindow; });
    std::vector<std::pair<std::int64_t, DetectionJob::Recent>> recent;
    for (const auto& [key, l] : lost)
      if (!followed.contains(key) && !job.skip.contains(key))
        recent.push_back({l.first, {key.first, key.second, l.second}});
    std::sort(recent.begin(), recent.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < std::min(recent.size(), kMostRecent); ++i)
      job.recent.push_back(recent[i].second);
    return job;
  }

  bool searchDue() const {
    if (static_cast<int>(followed.size()) >= options.maxTargets) return false;
    if (std::none_of(databases.begin(), databases.end(),
                     [](const Database& d) { return d.active; }))
      return false;
    // A search that found something is followed by another at once: prints are often shown
    // together, and one the first search did not line up may line up on the next frame. If
    // that one finds nothing, one more comes at once, at twice the resolution (makeJob).
    if (followed.empty())
      return idleSearches < kIdleAfter || frame - lastSearch >= kIdleInterval;
    return frame - lastSearch >= (sinceFind < 2 ? 1 : options.searchInterval);
  }

  void reportFailure(std::string_view what) const {
    if (failureHandler) failureHandler(what);
  }

  // Takes on the targets a search found; `current` is the pyramid of frame `now`.
  void adopt(const DetectionResult& result, const FramePyramid& current, std::int64_t now) {
    if (!result.failure.empty()) reportFailure("search failed: " + result.failure);
    fruitless = result.found.empty() ? fruitless + 1 : 0;
    if (!result.fine) usualFeatures = result.features;
    const std::size_t before = followed.size();
    adoptFinds(result.found, result, current, now, TargetVerifier::kFindShare);
    adoptFinds(completedPartials(result), result, current, now, Detector::kPartialShare);
    sinceFind = followed.size() > before ? 0 : sinceFind + 1;
    idleSearches = followed.empty() ? idleSearches + 1 : 0;
  }

  // The partial finds of `result` that complete what earlier ones showed of the same print.
  std::vector<Detection> completedPartials(const DetectionResult& result) {
    std::erase_if(partials,
                  [&](const auto& p) { return result.frame - p.second.last > kPartialWindow; });
    std::vector<Detection> completed;
    for (const Detection& d : result.partial) {
      const TargetKey key{d.database, d.target};
      if (followed.contains(key)) continue;
      Partial& p = partials[key];
      p.shown |= d.shown;
      ++p.finds;
      p.last = result.frame;
      // Kept while partial finds go on: a print taken on this way and let go again (as little
      // of it as shows is easily too little to hold it) is taken on again at the next one.
      if (p.finds >= kPartialFinds && std::popcount(p.shown) >= kShownShare * d.textured)
        completed.push_back(d);
    }
    return completed;
  }

  // Takes on `found`, from `result`, checked again at `share` where carried to a later frame.
  void adoptFinds(const std::vector<Detection>& found, const DetectionResult& result,
                  const FramePyramid& current, std::int64_t now, double share) {
    for (const Detection& d : found) {
      if (static_cast<int>(followed.size()) >= options.maxTargets) break;
      const TargetKey key{d.database, d.target};
      Database* db = database(d.database);
      if (!db || !db->active) continue;
      if (const auto held = followed.find(key); held != followed.end()) {
        if (!held->second.tracker.doubtful()) continue;
        // Found afresh where flow alone held it: the find is lined up with the reference.
        followed.erase(held);
      }
      const auto ri = recordIndex.find(key);
      if (ri == recordIndex.end() || !records[ri->second].enabled) continue;
      const auto& content = db->database.content();
      const TargetData& t = content->targets[d.target];
      cv::Matx33d h = d.homography;
      int support = d.inliers;
      bool edgesMissed = false;
      const auto last = finds.find(key);
      const bool recent = last != finds.end() && last->second.first < result.frame &&
                          result.frame - last->second.first <= kRecentFind;
      const cv::Matx33d earlier = recent ? last->second.second : h;
      const double steps =
          recent ? double(now - result.frame) / double(result.frame - last->second.first) : 0.0;
      finds[key] = {result.frame, h};
      if (result.frame != now) {
        // Found in an older frame: carry the find over the frames the search took, along the
        // motion since the find before when there was one.
        // With no motion known yet, the flow looks over more levels to reach a fast one.
        auto carried = followFlow(t, result.pyramid, current, h, recent ? &earlier : nullptr,
                                  steps, !recent);
        if (!carried) continue;
        // The reference lined up with a handful of points may have slid onto a like patch
        // beside the print: it overrides the flow only by the rule the tracker follows.
        // (A covered print by the part of it that showed, and by an affine map, as the search
        // may have lined it up: the points of that part are bunched.)
        auto anchored =
            alignToReference(t, current, carried->homography, 2, {}, d.covered ? d.shown : 0,
                             d.covered ? Model::Affine : Model::Perspective);
        const bool held = anchored && TargetTracker::confirms(*anchored, *carried);
        // A print taken on from partial finds, or covered across its middle, shows too little
        // of itself for flow alone to carry it over: the reference must confirm where the flow
        // put it.
        const double needed = d.covered ? Detector::kPartialShare : share;
        // (Covered, the reference lines up with few of its points, but flow that kept nearly
        // all of them over so few frames has not left the print: its pose is checked as the
        // search checked it.)
        const bool kept =
            d.covered && carried->inliers >= TargetTracker::kHeldFlowShare * carried->tried;
        if (!held && !kept && needed < TargetVerifier::kFindShare) continue;
        h = held ? anchored->homography : carried->homography;
        support = held ? anchored->inliers : carried->inliers;
        // The target may have moved further than flow reaches while the search ran. It is
        // checked as the search checked it.
        if (!TargetVerifier::found(TargetVerifier::check(t, current, h, needed), needed)) continue;
        // Carried over the frames a slow search took, a covered print's pose may be a pixel or
        // two off, enough for an edge strip to miss: as when followed, one such miss is
        // forgiven (the cells matched, and the reference or nearly all the flow held), and the
        // next one loses it.
        edgesMissed = d.covered && !TargetVerifier::showsOppositeEdges(t, current, h);
      }
      const Quad quad = project(h, referenceOutline(t));
      if (!plausible(quad, 150.0)) continue;
      const bool clash = std::any_of(followed.begin(), followed.end(), [&](const auto& f) {
        return overlap(f.second.tracker.outline(), quad) > kSameRegion;
      });
      if (clash) continue;
      followed.emplace(key, Followed{TargetTracker(content, d.target, h, support, d.covered,
                                                   d.shown, edgesMissed ? 1 : 0),
                                     true});
    }
  }

  void process(const GrayImageView& view, const CameraIntrinsics& given) {
    const cv::Mat borrowed(view.height, view.width, CV_8UC1, const_cast<std::uint8_t*>(view.data),
                           static_cast<std::size_t>(view.stride));
    const CameraIntrinsics camera =
        given.valid() ? given : CameraIntrinsics::fromHorizontalFov(view.width, view.height);
    // The pyramid holds a copy of the frame: the search reads it after the caller moved on.
    FramePyramid current = FramePyramid::build(borrowed);
    if (!previous.empty() && previous.size() != current.size()) {
      loseAll([](const TargetKey&) { return true; });
      lost.clear();  // where they were is in pixels of the other frame size
      if (worker) worker->cancel();
      previous = FramePyramid();
    }

    for (auto& [key, f] : followed) f.fresh = false;
    if (!previous.empty()) {
      std::vector<TargetKey> lost;
      for (auto& [key, f] : followed)
        if (!f.tracker.follow(previous, current, options.anchorInterval)) lost.push_back(key);
      for (const auto& key : lost) lose(key);
    }
    // Flow can slide one target onto another's place; keep the better supported one.
    for (bool again = true; again;) {
      again = false;
      for (auto a = followed.begin(); a != followed.end() && !again; ++a)
        for (auto b = std::next(a); b != followed.end() && !again; ++b)
          if (overlap(a->second.tracker.outline(), b->second.tracker.outline()) > kSameRegion) {
            lose(a->second.tracker.support() < b->second.tracker.support() ? a->first : b->first);
            again = true;
          }
    }

    if (options.detection == TrackerOptions::Detection::Inline) {
      if (searchDue()) {
        lastSearch = frame;
        adopt(inlineDetector->run(makeJob(current)), current, frame);
      }
    } else {
      if (auto result = worker->take()) adopt(*result, current, frame);
      if (searchDue() && worker->submit(makeJob(current))) lastSearch = frame;
    }

    updateRecords(current, camera, false);
    previous = std::move(current);
    lastCamera = camera;
    ++frame;
  }

  // Writes the outlines, poses and states of frame `current` into the records; with
  // `freshOnly`, only of the targets taken on since the frame was processed.
  void updateRecords(const FramePyramid& current, const CameraIntrinsics& camera, bool freshOnly) {
    for (auto& r : records) {
      const auto it = followed.find({r.database, r.target});
      if (it == followed.end()) {
        // In a freshOnly pass the other targets are left as the frame wrote them.
        if (!freshOnly) setState(r, TrackingState::NoPose);
        continue;
      }
      if (freshOnly && !it->second.fresh) continue;
      TargetTracker& t = it->second.tracker;
      // The filter's history would pull a newly placed outline towards older positions.
      if (it->second.fresh) t.filter().reset();
      const Quad raw = t.outline();
      const Quad shown = options.smoothing ? t.filter().apply(raw) : raw;
      for (int c = 0; c < 4; ++c) r.corners[c] = toImagePoint(shown[c]);
      // When no pose can be estimated the record keeps its earlier one, while the corners are
      // still updated.
      if (auto pose = PoseEstimator::estimate(shown, r.width, r.height, camera)) r.pose = *pose;
      // Last, so the queued report carries this frame's corners and pose.
      setState(r, t.state(current.size(), it->second.fresh));
    }
  }

  void collect(bool wait) {
    // An empty `previous` means there is no frame to place finds on, as after start() or a failed
    // frame.
    if (!running || !worker || previous.empty()) return;
    if (wait) worker->wait();
    auto result = worker->take();
    if (!result) return;
    std::size_t before = followed.size();
    // process() has already counted on, so the pyramid kept in `previous` belongs to frame - 1.
    adopt(*result, previous, frame - 1);
    // adopt() only adds, so an unchanged size means nothing was taken on.
    if (followed.size() != before) updateRecords(previous, lastCamera, true);
  }
};

// Limits below 1 are raised to 1, so at least one target can be followed and the search interval
// is at least one frame.
ImageTracker::ImageTracker(TrackerOptions options) : impl_(std::make_unique<Impl>()) {
  options.maxTargets = std::max(1, options.maxTargets);
  options.searchInterval = std::max(1, options.searchInterval);
  impl_->options = options;
  if (options.detection == TrackerOptions::Detection::Inline)
    impl_->inlineDetector = std::make_unique<Detector>();
  else
    impl_->worker = std::make_unique<DetectionWorker>();
}

// Defined here because unique_ptr needs the complete Impl. Destroying the futures in `loads` and
// `abandoned` waits for reads still running.
ImageTracker::~ImageTracker() = default;

Result<int> ImageTracker::loadDatabase(const std::filesystem::path& xmlPath) {
  auto db = TargetDatabase::load(xmlPath);
  OVRENTA_TRY(db);
  return addDatabase(std::move(*db), xmlPath);
}

namespace {
// A zero timeout only polls. It relies on std::launch::async in beginLoad(), since a deferred task
// would never report ready.
bool ready(const std::future<Result<TargetDatabase>>& reading) {
  return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
}  // namespace

void ImageTracker::dropFinishedLoads() {
  std::erase_if(impl_->abandoned, [](const auto& reading) { return ready(reading); });
}

int ImageTracker::beginLoad(const std::filesystem::path& xmlPath) {
  dropFinishedLoads();
  const int ticket = impl_->nextLoad++;
  // The path is captured by copy, as the thread can outlive the caller's argument.
  impl_->loads.emplace(ticket, std::pair(xmlPath, std::async(std::launch::async, [xmlPath] {
                                           return TargetDatabase::load(xmlPath);
                                         })));
  return ticket;
}

// A ticket is good for one outcome: once an id or an error has been returned its entry is gone,
// and asking again gives the "no such" error.
std::optional<Result<int>> ImageTracker::finishLoad(int ticket) {
  dropFinishedLoads();
  const auto it = impl_->loads.find(ticket);
  if (it == impl_->loads.end()) return Result<int>(fail("no such database load"));
  auto& [path, reading] = it->second;
  if (!ready(reading)) return std::nullopt;
  auto db = reading.get();
  // Copied because `path` refers into the map entry erased next.
  const std::filesystem::path from = path;
  impl_->loads.erase(it);
  if (!db) return Result<int>(std::unexpected(db.error()));
  return Result<int>(addDatabase(std::move(*db), from));
}

void ImageTracker::cancelLoad(int ticket) {
  const auto it = impl_->loads.find(ticket);
  if (it == impl_->loads.end()) return;
  // A future from std::async waits for its thread when destroyed; one still reading is kept
  // until it ends rather than holding up the frame.
  if (!ready(it->second.second)) impl_->abandoned.push_back(std::move(it->second.second));
  impl_->loads.erase(it);
  dropFinishedLoads();
}

std::size_t ImageTracker::pendingLoads() const {
  return impl_->loads.size() + impl_->abandoned.size();
}

int ImageTracker::addDatabase(TargetDatabase database, std::filesystem::path path) {
  const int id = impl_->nextDatabase++;
  impl_->databases.push_back({id, std::move(path), false, std::move(database)});
  impl_->rebuildRecords();
  return id;
}

bool ImageTracker::activate(int id) {
  auto* d = impl_->database(id);
  if (!d) return false;
  d->active = true;
  impl_->idleSearches = 0;  // its targets are looked for on the next frame
  return true;
}

bool ImageTracker::deactivate(int id) {
  auto* d = impl_->database(id);
  if (!d) return false;
  d->active = false;
  // A search already running may still return its targets; adopt() drops them because the database
  // is inactive.
  impl_->loseAll([id](const TargetKey& key) { return key.first == id; });
  impl_->deliver();
  return true;
}

bool ImageTracker::unload(int id) {
  if (!impl_->database(id)) return false;
  // Before the removal, so followed targets are reported lost while their records still exist.
  deactivate(id);
  std::erase_if(impl_->databases, [id](const Impl::Database& d) { return d.id == id; });
  impl_->rebuildRecords();
  return true;
}

std::vector<LoadedDatabase> ImageTracker::databases() const {
  std::vector<LoadedDatabase> out;
  for (const auto& d : impl_->databases) out.push_back({d.id, d.path, d.active, d.database});
  return out;
}

std::vector<LoadedDatabase> ImageTracker::activeDatabases() const {
  auto all = databases();
  std::erase_if(all, [](const LoadedDatabase& d) { return !d.active; });
  return all;
}

void ImageTracker::start() {
  impl_->running = true;
  impl_->idleSearches = 0;
}

void ImageTracker::stop() {
  impl_->running = false;
  impl_->loseAll([](const TargetKey&) { return true; });
  impl_->lost.clear();
  if (impl_->worker) impl_->worker->cancel();
  impl_->previous = FramePyramid();
  impl_->deliver();
}

bool ImageTracker::running() const {
  return impl_->running;
}

void ImageTracker::processFrame(const GrayImageView& frame, const CameraIntrinsics& intrinsics) {
  if (!impl_->abandoned.empty()) dropFinishedLoads();
  if (!impl_->running || frame.data == nullptr || frame.width < 32 || frame.height < 32 ||
      frame.stride < frame.width)
    return;
  try {
    impl_->process(frame, intrinsics);
  } catch (const cv::Exception& e) {
    // A frame OpenCV chokes on loses what was followed, never the app.
    impl_->reportFailure(std::string("frame failed: ") + e.what());
    impl_->loseAll([](const TargetKey&) { return true; });
    impl_->previous = FramePyramid();
    ++impl_->frame;
  }
  impl_->deliver();
}

void ImageTracker::collect() {
  collect(false);
}

void ImageTracker::waitAndCollect() {
  collect(true);
}

void ImageTracker::waitForSearch() {
  if (impl_->worker) impl_->worker->wait();
}

void ImageTracker::collect(bool wait) {
  try {
    impl_->collect(wait);
  } catch (const cv::Exception& e) {
    // As in processFrame: the search's finds are lost, what is followed stays.
    impl_->reportFailure(std::string("search failed: ") + e.what());
  }
  impl_->deliver();
}

const std::vector<TrackingRecord>& ImageTracker::records() const {
  return impl_->records;
}

const TrackingRecord* ImageTracker::find(int database, std::string_view name) const {
  // If a database holds a name twice, the first target in its order is returned.
  for (const auto& r : impl_->records)
    if (r.database == database && r.name == name) return &r;
  return nullptr;
}

bool ImageTracker::setEnabled(int database, std::string_view name, bool enabled) {
  for (auto& r : impl_->records)
    if (r.database == database && r.name == name) {
      r.enabled = enabled;
      // Enabling only sets the flag, and later searches stop skipping the target. Disabling ends
      // the following at once and reports it.
      if (!enabled) {
        impl_->lose({r.database, r.target});
        impl_->deliver();
      }
      return true;
    }
  return false;
}

int ImageTracker::addStateHandler(StateHandler handler) {
  const int handle = impl_->nextHandler++;
  impl_->handlers.emplace_back(handle, std::move(handler));
  return handle;
}

void ImageTracker::setFailureHandler(FailureHandler handler) {
  impl_->failureHandler = std::move(handler);
}

void ImageTracker::removeStateHandler(int handle) {
  std::erase_if(impl_->handlers, [handle](const auto& h) { return h.first == handle; });
}

}  // namespace ovrenta
