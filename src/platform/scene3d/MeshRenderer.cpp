/*
 * Dumps a renderer's mesh name, triangle count and material; without a mesh the name is null and
 * the count is left out.
 */
#include "platform/scene3d/MeshRenderer.h"

#include <nlohmann/json.hpp>

namespace ovrenta {

void MeshRenderer::dump(nlohmann::json& out) const {
  out["mesh"] = mesh ? nlohmann::json(mesh->name) : nlohmann::json(nullptr);
  if (mesh) out["triangles"] = mesh->indices.size() / 3;
  nlohmann::json m;
  material.dump(m);
  out["material"] = std::move(m);
}

}  // namespace ovrenta
