/*
 * Registers three layout components by name; only autoFit has a field that a layout can set,
 * cellsbyWidth.
 */
#include "ui/LayoutHelperKinds.h"

#include "platform/engine/ComponentRegistry.h"
#include "ui/Loader.h"
#include "ui/aspectRatio.h"
#include "ui/autoFit.h"

namespace ovrenta {

void registerLayoutHelperKinds(ComponentRegistry& registry) {
  registry.add<aspectRatio>("aspectRatio");
  registry.add<autoFit>("autoFit").field("cellsbyWidth", &autoFit::cellsbyWidth);
  registry.add<Loader>("Loader");
}

}  // namespace ovrenta
