#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// A model as the viewer loads it: one GLB with everything inside, and a node "modelo3d" that
// holds the whole model.
struct PackedModel {
  std::vector<std::uint8_t> glb;
  std::vector<std::string> nodeNames;
  bool animated = false;
};

// Packs what artists export: a .glb, or a .gltf with its buffers and textures in files beside
// it or in data: addresses. A model that has no node named "modelo3d" gets one above its scene's
// roots, so that the artist's own node names (which extra videos name) stay as they were.
// Fails with the reason for a file that is missing or damaged, a model without geometry, or
// one that needs an extension the viewer does not have.
Result<PackedModel> packModel(const std::filesystem::path& file);

}  // namespace ovrenta
