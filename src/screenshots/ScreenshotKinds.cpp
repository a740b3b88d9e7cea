/*
 * Leaves the work to Screenshot_now, which lists its own fields and methods.
 */
#include "screenshots/ScreenshotKinds.h"

#include "screenshots/Screenshot_now.h"

namespace ovrenta {

void registerScreenshotKinds(ComponentRegistry& registry) {
  Screenshot_now::registerKind(registry);
}

}  // namespace ovrenta
