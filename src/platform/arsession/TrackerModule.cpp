#include "platform/arsession/TrackerModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

#include "platform/system/Log.h"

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
  void step() override {}
  std::vector<BackendRecord> records() const override { return {}; }
  bool setEnabled(std::size_t, bool) override { return false; }

 private:
  std::string why_;
};

Result<Maker> loadModule() {
  // Loaded once for the process and kept: backends made by it live until the end.
  static void* handle = nullptr;
  if (handle == nullptr) {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("OVRENTA_TRACKERS_MODULE"); env != nullptr && *env != '\0')
      candidates.emplace_back(env);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      candidates.push_back(exe.parent_path() / "libovrenta_trackers.so");
      candidates.push_back(exe.parent_path() / "../lib/ovrenta/libovrenta_trackers.so");
    }
    std::string reasons;
    for (const auto& file : candidates) {
      handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      const char* why = dlerror();
      reasons += "; " + file.string() + ": " + (why != nullptr ? why : "cannot be loaded");
    }
    if (handle == nullptr) return fail("the tracker module cannot be loaded" + reasons);
  }
  using Entry = Maker (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "ovrenta_trackers_entry"));
  if (entry == nullptr) return fail("the tracker module has no entry point");
  return entry();
}

}  // namespace

BackendFactory trackerModuleFactory(std::string tracker, std::string camera, bool inlineDetection,
                                    Log& log) {
  return [tracker = std::move(tracker), camera = std::move(camera), inlineDetection,
          &log]() -> std::unique_ptr<TrackerBackend> {
    auto maker = loadModule();
    if (!maker) {
      log.error("tracker: " + maker.error().message);
      return std::make_unique<MissingBackend>(maker.error().message);
    }
    return (*maker)(tracker, camera, inlineDetection, log);
  };
}

}  // namespace ovrenta
