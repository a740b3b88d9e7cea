#pragma once

#include <string>

#include "platform/arsession/TrackerBackend.h"

namespace ovrenta {

class Log;

// A factory that loads the tracker backends' module (libovrenta_trackers.so
// beside the program, or where OVRENTA_TRACKERS_MODULE points) and makes the
// backend for `--tracker` and `--camera`. When the module cannot be loaded,
// an error line says why and the session gets a backend that tracks nothing.
BackendFactory trackerModuleFactory(std::string tracker, std::string camera, bool inlineDetection,
                                    Log& log);

}  // namespace ovrenta
