#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers the screenshot and share kinds.
void registerScreenshotKinds(ComponentRegistry& registry);

}  // namespace ovrenta
