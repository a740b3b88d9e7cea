/*
 * Chooses a tracker by name and exposes that choice through one C entry point.
 */
#include "platform/trackers/TrackerBackends.h"

#include "platform/system/Log.h"
#include "platform/trackers/ScriptedBackend.h"

namespace ovrenta {

// Any name but "auto" gives the scripted tracker, as does a camera tracker that can't be made, so
// the caller gets a tracker either way.
std::unique_ptr<TrackerBackend> makeTrackerBackend(const std::string& tracker,
                                                   const std::string& camera, bool inlineDetection,
                                                   Log& log) {
  if (tracker == "auto") {
    auto made = makeCameraBackend(camera, inlineDetection, log);
    if (made) return std::move(*made);
    log.warning("tracker: " + made.error().message + "; using the scripted tracker");
  }
  return std::make_unique<ScriptedBackend>();
}

}  // namespace ovrenta

// Looked up by the AR session after it loads this module.
extern "C" ovrenta::TrackerBackendMaker ovrenta_trackers_entry() {
  // C linkage keeps the symbol unmangled, so it can be found by its plain name.
  return &ovrenta::makeTrackerBackend;
}
