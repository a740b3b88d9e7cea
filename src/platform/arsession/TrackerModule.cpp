/*
 * Defers all loading to the returned closure: each call looks up the module's entry and lets the
 * maker found there build the backend. A failed lookup is logged and turned into a MissingBackend,
 * so the session still gets an object and meets the reason as an ordinary loadDatabase error.
 */
#include "platform/arsession/TrackerModule.h"

#include "platform/system/Log.h"
#include "platform/system/Module.h"

namespace ovrenta {

namespace {

using Maker = std::unique_ptr<TrackerBackend> (*)(const std::string& tracker,
                                                  const std::string& camera, bool inlineDetection,
                                                  Log& log);

// What the session runs when the backends cannot be loaded: loading a target
// database fails with the reason, so the AR screen takes its error path.
class MissingBackend : public TrackerBackend {
 public:
  explicit MissingBackend(std::string why) : why_(std::move(why)) {}
  std::string describe() const override { return "no tracker"; }
  Result<int> loadDatabase(const std::filesystem::path&) override { return fail(why_); }
  bool activate(int) override { return false; }
  bool deactivate(int) override { return false; }
  void start() override {}
  void stop() override {}
  bool running() const override { return false; }
  void step(double) override {}
  std::vector<BackendRecord> records() const override { return {}; }
  bool setEnabled(std::size_t, bool) override { return false; }

 private:
  std::string why_;
};

Result<Maker> loadTrackers() {
  return moduleEntry<Maker>("libovrenta_trackers.so", "OVRENTA_TRACKERS_MODULE",
                            "ovrenta_trackers_entry", "tracker");
}

}  // namespace

BackendFactory trackerModuleFactory(std::string tracker, std::string camera, bool inlineDetection,
                                    Log& log) {
  // The two names move into the closure, so it does not depend on the caller's strings. The log is
  // held by reference and must outlive the last call. The maker gets the names as const
  // references, so they stay intact for another call.
  return [tracker = std::move(tracker), camera = std::move(camera), inlineDetection,
          &log]() -> std::unique_ptr<TrackerBackend> {
    auto maker = loadTrackers();
    if (!maker) {
      log.error("tracker: " + maker.error().message);
      return std::make_unique<MissingBackend>(maker.error().message);
    }
    return (*maker)(tracker, camera, inlineDetection, log);
  };
}

}  // namespace ovrenta
