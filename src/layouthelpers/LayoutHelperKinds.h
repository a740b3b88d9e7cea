#pragma once

namespace ovrenta {

class ComponentRegistry;

// aspectRatio, autoFit and Loader, for any screen's layout.
void registerLayoutHelperKinds(ComponentRegistry& registry);

}  // namespace ovrenta
