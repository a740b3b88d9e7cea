#pragma once

namespace ovrenta {

class ComponentRegistry;

// Registers Camera, MeshRenderer, Material, Collider, AudioSource and Animation for layouts.
void registerScene3dKinds(ComponentRegistry& registry);

}  // namespace ovrenta
