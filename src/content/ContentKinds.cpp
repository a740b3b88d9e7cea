#include "content/ContentKinds.h"

#include "content/Campaign.h"
#include "content/Client.h"
#include "platform/engine/ComponentRegistry.h"

namespace ovrenta {

// FIXME: the client and campaign screens' behaviour is not written yet; the
// controllers only receive the connection check's result.
void Client::downloadImage(bool) {}
void Campaign::downloadContent(bool) {}

void registerContentKinds(ComponentRegistry& registry) {
  registry.add<Client>("Client");
  registry.add<Campaign>("Campaign");
}

}  // namespace ovrenta
