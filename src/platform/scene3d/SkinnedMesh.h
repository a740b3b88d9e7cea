#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/scene3d/Mesh.h"

namespace ovrenta {

// What bends a mesh, one entry a vertex of its bind pose: the joints and weights of its skin,
// and the offsets of its morph targets.
struct MeshDeformation {
  std::vector<std::array<std::uint16_t, 4>> joints;  // indices into the skin's joints
  std::vector<std::array<float, 4>> weights;
  std::vector<std::vector<Vec3>> targets;  // position offsets a target
};

// Bends the mesh of its object's mesh renderer: the morph targets blended by `weights`, then
// the skin's joints, found by name under the model's top object, each with its inverse bind
// matrix (column-major 4 x 4). It bends when it starts and whenever a clip moves the model.
class SkinnedMesh : public Component {
 public:
  std::shared_ptr<const Mesh> bindPose;
  std::shared_ptr<const MeshDeformation> deformation;
  std::vector<std::string> joints;
  std::vector<std::array<float, 16>> inverseBind;
  std::vector<float> weights;

  void start() override;
  // Puts the bent mesh on the renderer now.
  void deform();
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
