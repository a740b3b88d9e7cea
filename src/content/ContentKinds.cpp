/*
 * Passes one registry to each screen class, which adds its own kind.
 */
#include "content/ContentKinds.h"

#include "content/Campaign.h"
#include "content/Client.h"

namespace ovrenta {

void registerContentKinds(ComponentRegistry& registry) {
  Client::registerKind(registry);
  Campaign::registerKind(registry);
}

}  // namespace ovrenta
