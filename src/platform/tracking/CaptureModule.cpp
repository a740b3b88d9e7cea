/*
 * Finds the capture entry point by way of moduleEntry and returns it, putting the feature's name
 * in front of a failure's message.
 */
#include "platform/tracking/CaptureModule.h"

#include "platform/system/Module.h"

namespace ovrenta {

Result<CaptureOpenFunction> captureModule() {
  auto entry = moduleEntry<CaptureOpenFunction>("libovrenta_capture.so", "OVRENTA_CAPTURE_MODULE",
                                                "ovrenta_capture_entry", "video capture");
  if (!entry) return fail("video capture is not available: " + entry.error().message);
  return entry;
}

}  // namespace ovrenta
