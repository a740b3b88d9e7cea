/*
 * Forwards tracker calls to a backend that is built by the first call that cannot be answered
 * without one. Loading, activating, starting and the scripted commands go through real(), which
 * builds it; stopping, stepping, cancelling and the queries test real_ and otherwise do nothing or
 * give an empty or false answer. State reports travel the other way, from the built backend to the
 * handler set on this object.
 */
#include <utility>

#include "platform/arsession/TrackerBackend.h"

namespace ovrenta {

namespace {

// Stands in for the real backend until something needs it: no database is
// loaded before the AR screen asks, so until then there are no records and
// nothing runs.
class LazyBackend : public TrackerBackend {
 public:
  explicit LazyBackend(BackendFactory factory) : factory_(std::move(factory)) {}

  std::string describe() const override {
    return real_ ? real_->describe() : "tracker not started";
  }
  Result<int> loadDatabase(const std::filesystem::path& xmlPath) override {
    return real().loadDatabase(xmlPath);
  }
  int beginLoad(const std::filesystem::path& xmlPath) override {
    return real().beginLoad(xmlPath);
  }
  // The real backend gave out this number in beginLoad, so it is looked up there and not in the
  // load table inherited here.
  std::optional<Result<int>> finishLoad(int ticket) override { return real().finishLoad(ticket); }
  void cancelLoad(int ticket) override {
    if (real_) real_->cancelLoad(ticket);
  }
  bool activate(int database) override { return real().activate(database); }
  bool deactivate(int database) override { return real_ && real_->deactivate(database); }
  void start() override { real().start(); }
  void stop() override {
    if (real_) real_->stop();
  }
  bool running() const override { return real_ && real_->running(); }
  // The session steps every frame, so calling real() here would build the backend on the first
  // frame.
  void step(double now) override {
    if (real_) real_->step(now);
  }
  std::vector<BackendRecord> records() const override {
    return real_ ? real_->records() : std::vector<BackendRecord>{};
  }
  bool setEnabled(std::size_t record, bool enabled) override {
    return real_ && real_->setEnabled(record, enabled);
  }
  bool cameraFailed() const override { return real_ && real_->cameraFailed(); }
  CameraView cameraView() const override { return real_ ? real_->cameraView() : CameraView{}; }
  std::shared_ptr<const Picture> cameraPicture() const override {
    return real_ ? real_->cameraPicture() : nullptr;
  }
  Result<void> report(std::string_view target, int state) override {
    return real().report(target, state);
  }
  Result<void> place(std::string_view target, double x, double y, double z) override {
    return real().place(target, x, y, z);
  }

 private:
  TrackerBackend& real() {
    if (!real_) {
      real_ = factory_();
      // onStateReport is not virtual, so the session's handler sits in this object's report_.
      // Reading it at each report also reaches a handler set later.
      real_->onStateReport([this](std::size_t record, int previous) {
        if (report_) report_(record, previous);
      });
    }
    return *real_;
  }

  BackendFactory factory_;
  std::unique_ptr<TrackerBackend> real_;
};

}  // namespace

std::unique_ptr<TrackerBackend> makeLazyBackend(BackendFactory factory) {
  return std::make_unique<LazyBackend>(std::move(factory));
}

}  // namespace ovrenta
