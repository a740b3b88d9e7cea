#pragma once

#include <memory>
#include <unordered_map>

#include "platform/engine/Math.h"
#include "platform/engine/Scene.h"
#include "platform/render/GlDrawing.h"
#include "platform/render/GlObjects.h"
#include "platform/render/LitProgram.h"
#include "platform/scene3d/Mesh.h"

namespace ovrenta {

// The 3D pass: the main camera's view of every enabled mesh renderer, opaque ones first, then
// transparent ones far to near without writing depth. Lit materials are shaded under a key
// light that follows the camera and a soft fill; single-sided ones show their front faces only.
class MeshPass {
 public:
  Result<void> setUp();
  // Frees the buffers of meshes that went away.
  void sweep();
  void draw(GlDrawing& drawing, const Scene& scene, Vec2 screen);

 private:
  struct MeshBuffers {
    std::weak_ptr<const Mesh> mesh;
    GlVertexArray array;
    GlBuffer vertices;
    GlBuffer indices;
    GLsizei count = 0;
    bool withNormals = false;
    bool withColors = false;
  };
  const MeshBuffers& buffersFor(const std::shared_ptr<const Mesh>& mesh);

  LitProgram lit_;
  std::unordered_map<const Mesh*, MeshBuffers> meshes_;
};

}  // namespace ovrenta
