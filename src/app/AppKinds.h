#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers the app-frame kinds (Common) and the platform kinds layouts use.
void registerAppFrameKinds(ComponentRegistry& registry);

}  // namespace ovrenta
