// The camera tracker: the vision library's image tracker fed by a frame source. This file sees
// the library's own types and none of the engine's.

#include <algorithm>
#include <optional>
#include <string>

#include "platform/system/Log.h"
#include "platform/trackers/TrackerBackends.h"
#include "platform/tracking/CameraSpec.h"
#include "platform/tracking/ImageTracker.h"
#include "platform/tracking/SyntheticCamera.h"

namespace ovrenta {

namespace {

class CameraBackend : public TrackerBackend {
 public:
  CameraBackend(CameraSpec cameraSpec, bool inlineDetection, Log& log)
      : cameraSpec_(std::move(cameraSpec)), tracker_(options(inlineDetection)), log_(log) {
    tracker_.addStateHandler([this](const TrackingRecord& record, TrackingState previous) {
      if (!report_) return;
      const auto& all = tracker_.records();
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].database == record.database && all[i].target == record.target) {
          report_(i, static_cast<int>(previous));
          return;
        }
      }
    });
    // OpenCV's messages span lines; one failing frame after another is logged once.
    tracker_.setFailureHandler([this](std::string_view what) {
      std::string line(what);
      std::replace(line.begin(), line.end(), '\n', ' ');
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line == lastFailure_) return;
      lastFailure_ = line;
      log_.warning("image tracker: " + line);
    });
  }

  std::string describe() const override {
    return source_ ? "image tracker on the " + source_->describe() : "image tracker";
  }

  Result<int> loadDatabase(const std::filesystem::path& xmlPath) override {
    return tracker_.loadDatabase(xmlPath);
  }
  int beginLoad(const std::filesystem::path& xmlPath) override {
    return tracker_.beginLoad(xmlPath);
  }
  std::optional<Result<int>> finishLoad(int ticket) override {
    return tracker_.finishLoad(ticket);
  }
  void cancelLoad(int ticket) override { tracker_.cancelLoad(ticket); }

  bool activate(int database) override {
    if (!tracker_.activate(database)) return false;
    if (!source_ && !sourceFailed_) openSource(database);
    return true;
  }
  bool deactivate(int database) override { return tracker_.deactivate(database); }
  void start() override { tracker_.start(); }
  void stop() override { tracker_.stop(); }
  bool running() const override { return tracker_.running(); }

  void step(double now) override {
    if (!source_ || !tracker_.running()) return;
    // A search that finished meanwhile is placed on the frame it searched, where it needs no
    // carrying along the motion since.
    tracker_.collect();
    // A window that draws faster than the camera films keeps the frame it has; one that draws
    // slower reads a frame each time.
    if (const double rate = source_->framesPerSecond(); rate > 0) {
      if (framesRead_ > 0 && now < nextFrame_ - kClockSlack) return;
      // The camera keeps its own beat; fallen behind it (or back from a pause), it starts anew.
      const double interval = 1.0 / rate;
      nextFrame_ =
          framesRead_ > 0 && nextFrame_ + interval > now ? nextFrame_ + interval : now + interval;
    }
    auto read = source_->read(frame_);
    if (!read) {
      log_.warning(source_->describe() + ": " + read.error().message);
      source_.reset();
      sourceFailed_ = true;
      return;
    }
    if (!*read) return;  // the source has ended; the last frame stays the last
    ++framesRead_;
    intrinsics_ = frame_.intrinsics.valid()
                      ? frame_.intrinsics
                      : CameraIntrinsics::fromHorizontalFov(frame_.gray.width, frame_.gray.height);
    tracker_.processFrame(GrayImageView::of(frame_.gray), intrinsics_);
  }

  bool cameraFailed() const override { return sourceFailed_; }

  std::vector<BackendRecord> records() const override {
    std::vector<BackendRecord> out;
    for (const auto& r : tracker_.records()) {
      BackendRecord b;
      b.database = r.database;
      b.target = r.target;
      b.name = r.name;
      b.width = r.width;
      b.height = r.height;
      b.enabled = r.enabled;
      b.state = static_cast<int>(r.state);
      b.pose.position = {r.pose.position.x, r.pose.position.y, r.pose.position.z};
      b.pose.rotation = {r.pose.rotation.w, r.pose.rotation.x, r.pose.rotation.y,
                         r.pose.rotation.z};
      for (std::size_t i = 0; i < 4; ++i) b.corners[i] = {r.corners[i].x, r.corners[i].y};
      b.frame = framesRead_ - 1;
      out.push_back(std::move(b));
    }
    return out;
  }

  // A stopped tracker films nothing: the frame it kept is from an earlier visit of the camera
  // view and is not shown.
  CameraView cameraView() const override {
    if (framesRead_ == 0 || !tracker_.running()) return {};
    return {framesRead_ - 1, frame_.gray.width, frame_.gray.height, intrinsics_.fx,
            intrinsics_.fy,  intrinsics_.cx,    intrinsics_.cy};
  }

  std::shared_ptr<const Picture> cameraPicture() const override {
    if (framesRead_ == 0 || !tracker_.running()) return nullptr;
    if (pictureFrame_ == framesRead_) return picture_;
    pictureFrame_ = framesRead_;
    picture_.reset();
    const std::size_t pixels =
        static_cast<std::size_t>(frame_.gray.width) * static_cast<std::size_t>(frame_.gray.height);
    // A source that gives no colour shows no picture rather than a wrong one.
    if (pixels == 0 || frame_.rgb.size() != pixels * 3) return nullptr;
    auto picture = std::make_shared<Picture>();
    picture->width = frame_.gray.width;
    picture->height = frame_.gray.height;
    picture->pixels.resize(pixels * 4);
    const std::uint8_t* from = frame_.rgb.data();
    std::uint8_t* to = picture->pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, from += 3, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 255;
    }
    picture_ = std::move(picture);
    return picture_;
  }

  bool setEnabled(std::size_t record, bool enabled) override {
    const auto& all = tracker_.records();
    if (record >= all.size()) return false;
    return tracker_.setEnabled(all[record].database, all[record].name, enabled);
  }

 private:
  static TrackerOptions options(bool inlineDetection) {
    TrackerOptions o;
    o.detection =
        inlineDetection ? TrackerOptions::Detection::Inline : TrackerOptions::Detection::Background;
    return o;
  }

  // The synthetic camera films the first database switched on; a webcam or a video file
  // films whatever is in front of it.
  void openSource(int database) {
    SyntheticScene scene;
    for (const auto& d : tracker_.databases())
      if (d.id == database) scene = SyntheticScene::demo(d.database);
    auto source = cameraSpec_.open(scene);
    if (!source) {
      log_.warning("camera: " + source.error().message + "; no camera pictures");
      sourceFailed_ = true;
      return;
    }
    source_ = std::move(*source);
    log_.info("camera: " + source_->describe());
  }

  CameraSpec cameraSpec_;
  ImageTracker tracker_;
  Log& log_;
  std::string lastFailure_;
  std::unique_ptr<FrameSource> source_;
  bool sourceFailed_ = false;
  CameraFrame frame_;
  CameraIntrinsics intrinsics_;
  long framesRead_ = 0;
  double nextFrame_ = 0;  // app time the camera's next frame is due, for a paced source
  // Virtual time adds up frame steps in floating point: a frame due at the step is not late.
  static constexpr double kClockSlack = 1e-6;
  // The colour picture of frame framesRead_, made on demand.
  mutable std::shared_ptr<const Picture> picture_;
  mutable long pictureFrame_ = 0;
};

}  // namespace

Result<std::unique_ptr<TrackerBackend>> makeCameraBackend(const std::string& camera,
                                                          bool inlineDetection, Log& log) {
  auto cameraSpec = CameraSpec::parse(camera);
  OVRENTA_TRY(cameraSpec);
  return std::unique_ptr<TrackerBackend>(
      std::make_unique<CameraBackend>(std::move(*cameraSpec), inlineDetection, log));
}

}  // namespace ovrenta
