/*
 * Fetches the entry point of the capture library through moduleEntry and passes it on; a failure
 * is reworded so users see which feature is unavailable.
 */
#include "platform/tracking/CameraModule.h"

#include "platform/system/Module.h"

namespace ovrenta {

Result<CameraOpenFunction> cameraModule() {
  auto entry = moduleEntry<CameraOpenFunction>("libovrenta_camera.so", "OVRENTA_CAMERA_MODULE",
                                                "ovrenta_camera_entry", "video capture");
  if (!entry) return fail("video capture is not available: " + entry.error().message);
  return entry;
}

}  // namespace ovrenta
