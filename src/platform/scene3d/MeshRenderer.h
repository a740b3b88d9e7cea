#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Mesh.h"

namespace ovrenta {

// Draws a mesh with a material while enabled and its object is active.
class MeshRenderer : public Component {
 public:
  std::shared_ptr<const Mesh> mesh;
  Material material;

  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
