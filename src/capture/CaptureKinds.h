#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers the screenshot and share kinds.
void registerCaptureKinds(ComponentRegistry& registry);

}  // namespace ovrenta
