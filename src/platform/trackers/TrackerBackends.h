#pragma once

#include <memory>
#include <string>

#include "platform/arsession/TrackerBackend.h"
#include "platform/system/Error.h"

namespace ovrenta {

class Log;

// The tracker that follows targets in camera pictures (`--camera synthetic|file:PATH|DEVICE`).
// Searches run inside the frame when `inlineDetection`, so headless runs repeat exactly.
Result<std::unique_ptr<TrackerBackend>> makeCameraBackend(const std::string& camera,
                                                          bool inlineDetection, Log& log);

// `--tracker auto` (the camera tracker, or the scripted one with a warning
// line when the camera cannot be set up) or `scripted`.
std::unique_ptr<TrackerBackend> makeTrackerBackend(const std::string& tracker,
                                                   const std::string& camera, bool inlineDetection,
                                                   Log& log);

using TrackerBackendMaker = std::unique_ptr<TrackerBackend> (*)(const std::string& tracker,
                                                                const std::string& camera,
                                                                bool inlineDetection, Log& log);

}  // namespace ovrenta
