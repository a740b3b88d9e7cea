#include "ar/ArKinds.h"

#include "ar/Augmented.h"
#include "platform/engine/ComponentRegistry.h"

namespace ovrenta {

void registerArKinds(ComponentRegistry& registry) {
  registry.add<Augmented>("Augmented");
}

}  // namespace ovrenta
