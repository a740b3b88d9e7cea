#include "platform/tracking/CaptureModule.h"

#include "platform/system/Module.h"

namespace ovrenta {

Result<CaptureOpenFunction> captureModule() {
  static void* handle = nullptr;
  if (handle == nullptr) {
    auto loaded = loadModule("libovrenta_capture.so", "OVRENTA_CAPTURE_MODULE");
    if (!loaded) return fail("video capture is not available: " + loaded.error().message);
    handle = *loaded;
  }
  using Entry = CaptureOpenFunction (*)();
  auto entry = reinterpret_cast<Entry>(moduleSymbol(handle, "ovrenta_capture_entry"));
  if (entry == nullptr) return fail("video capture module has no entry point");
  return entry();
}

}  // namespace ovrenta
