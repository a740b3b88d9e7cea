#include "platform/tracking/CaptureModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <vector>

namespace ovrenta {

Result<CaptureOpenFunction> captureModule() {
  // Loaded once for the process and never unloaded: frame sources made by it
  // may live until the end.
  static void* handle = nullptr;
  if (handle == nullptr) {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("OVRENTA_CAPTURE_MODULE"); env != nullptr && *env != '\0')
      candidates.emplace_back(env);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      candidates.push_back(exe.parent_path() / "libovrenta_capture.so");
      candidates.push_back(exe.parent_path() / "../lib/ovrenta/libovrenta_capture.so");
    }
    std::string reasons;
    for (const auto& file : candidates) {
      handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      const char* why = dlerror();
      reasons += "; " + file.string() + ": " + (why != nullptr ? why : "cannot be loaded");
    }
    if (handle == nullptr) return fail("video capture is not available" + reasons);
  }
  using Entry = CaptureOpenFunction (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "ovrenta_capture_entry"));
  if (entry == nullptr) return fail("video capture module has no entry point");
  return entry();
}

}  // namespace ovrenta
