#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers the camera screen's kinds.
void registerArKinds(ComponentRegistry& registry);

}  // namespace ovrenta
