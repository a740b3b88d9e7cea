/*
 * Passes the registry on to Screenshot_now, which registers its own kind.
 */
#include "capture/CaptureKinds.h"

#include "capture/Screenshot_now.h"

namespace ovrenta {

void registerCaptureKinds(ComponentRegistry& registry) {
  Screenshot_now::registerKind(registry);
}

}  // namespace ovrenta
