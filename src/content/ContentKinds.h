#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers the client and campaign screens' kinds.
void registerContentKinds(ComponentRegistry& registry);

}  // namespace ovrenta
