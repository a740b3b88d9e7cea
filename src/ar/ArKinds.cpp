/*
 * Fills the component registry for the camera screen, tying each kind's name to its C++ class and
 * to the fields and methods reachable by name. Shared 3D kinds go in first, then this screen's
 * own, then the layout helpers.
 */
#include "ar/ArKinds.h"

#include "app/Common.h"
#include "ar/Augmented.h"
#include "ar/CameraJoin.h"
#include "ar/CurrentTracker.h"
#include "ar/DefaultTrackableEventHandler.h"
#include "ar/Links.h"
#include "ar/Logic.h"
#include "ar/PinchandZoom.h"
#include "platform/arsession/ArTrackable.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/scene3d/Scene3dKinds.h"
#include "layouthelpers/LayoutHelperKinds.h"

namespace ovrenta {

// The strings are the public names and may differ from the C++ ones: TrackingRecordLink is known
// as `TrackingRecord`. Renaming a class or member is harmless while its string stays the same.
void registerArKinds(ComponentRegistry& registry) {
  registerScene3dKinds(registry);
  Augmented::registerKind(registry);
  // Augmented attaches this component under the same name from code, so the two strings must
  // match.
  registry.add<DefaultTrackableEventHandler>("DefaultTrackableEventHandler");
  registry.add<TrackingRecordLink>("TrackingRecord");
  registry.add<CurrentTracker>("CurrentTracker");
  registry.add<Links>("Links")
      .field("buttonTools", &Links::buttonTools)
      .field("button", &Links::button)
      .field("comm", &Links::comm)
      .method("openLink", &Links::openLink);
  registry.add<Logic>("Logic")
      .field("pinchandzoomLogic", &Logic::pinchandzoomLogic)
      .field("btnTools", &Logic::btnTools)
      .field("VideoFull", &Logic::VideoFull)
      .field("Cn", &Logic::Cn)
      .field("Cs", &Logic::Cs)
      .method("toolsFunc", &Logic::toolsFunc);
  registry.add<PinchandZoom>("PinchandZoom")
      .field("enabledPinchandZoom", &PinchandZoom::enabledPinchandZoom)
      .field("cam", &PinchandZoom::cam)
      .field("modelos", &PinchandZoom::modelos);
  registry.add<CameraJoin>("CameraJoin")
      .field("ARCamera", &CameraJoin::ARCamera)
      .field("cube", &CameraJoin::cube);
  registerLayoutHelperKinds(registry);
}

}  // namespace ovrenta
