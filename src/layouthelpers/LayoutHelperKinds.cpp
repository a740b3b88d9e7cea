/*
 * Binds three component types to the names the registry knows them by, and exposes two fields of
 * autoFit; the other two types register none.
 */
#include "layouthelpers/LayoutHelperKinds.h"

#include "platform/engine/ComponentRegistry.h"
#include "layouthelpers/Loader.h"
#include "layouthelpers/aspectRatio.h"
#include "layouthelpers/autoFit.h"

namespace ovrenta {

void registerLayoutHelperKinds(ComponentRegistry& registry) {
  registry.add<aspectRatio>("aspectRatio");
  registry.add<autoFit>("autoFit")
      .field("cellsbyWidth", &autoFit::cellsbyWidth)
      .field("maxCellWidth", &autoFit::maxCellWidth);
  registry.add<Loader>("Loader");
}

}  // namespace ovrenta
