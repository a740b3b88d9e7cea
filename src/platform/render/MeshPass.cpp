#include "platform/render/MeshPass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {

void MeshPass::sweep() {
  std::erase_if(meshes_, [](const auto& entry) { return entry.second.mesh.expired(); });
}

const MeshPass::MeshBuffers& MeshPass::buffersFor(const std::shared_ptr<const Mesh>& mesh) {
  auto it = meshes_.find(mesh.get());
  if (it != meshes_.end()) {
    if (it->second.mesh.lock() == mesh) return it->second;
    meshes_.erase(it);
  }
  std::size_t count = mesh->positions.size();
  bool withUvs = mesh->uvs.size() == count;
  std::vector<float> vertices;
  vertices.reserve(count * 5);
  for (std::size_t i = 0; i < count; ++i) {
    Vec3 p = mesh->positions[i];
    Vec2 uv = withUvs ? mesh->uvs[i] : Vec2{};
    vertices.insert(vertices.end(), {p.x, p.y, p.z, uv.x, uv.y});
  }
  // An index past the vertices would read outside the buffer; such a triangle is not drawn.
  std::vector<std::uint32_t> indices;
  indices.reserve(mesh->indices.size());
  for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    if (mesh->indices[i] < count && mesh->indices[i + 1] < count && mesh->indices[i + 2] < count)
      indices.insert(indices.end(), {mesh->indices[i], mesh->indices[i + 1], mesh->indices[i + 2]});
  }
  MeshBuffers made{mesh, GlVertexArray::make(), GlBuffer::make(), GlBuffer::make(),
                   static_cast<GLsizei>(indices.size())};
  glBindVertexArray(made.array.get());
  glBindBuffer(GL_ARRAY_BUFFER, made.vertices.get());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
               vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, made.indices.get());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  describePositionUv();
  glBindVertexArray(0);
  return meshes_[mesh.get()] = std::move(made);
}

void MeshPass::draw(GlDrawing& drawing, const Scene& scene, Vec2 screen) {
  const Camera* camera = Camera::main(scene);
  if (camera == nullptr) return;
  Mat4 toClip = worldToClip(*camera, screen);
  Quat toEye = camera->object().rotation().inverse();
  Vec3 eye = camera->object().position();
  struct Item {
    const MeshRenderer* renderer;
    float depth;
  };
  std::vector<Item> opaque, transparent;
  for (const MeshRenderer* r : scene.findComponents<MeshRenderer>(Inactive::Skip)) {
    if (!r->enabled() || !r->mesh || r->mesh->indices.empty()) continue;
    if (r->material.waitsForTexture && !r->material.mainTexture) continue;
    float depth = toEye.rotate(r->object().position() - eye).z;
    (r->material.transparent ? transparent : opaque).push_back({r, depth});
  }
  std::ranges::stable_sort(transparent, std::ranges::greater{}, &Item::depth);
  auto drawMesh = [&](const MeshRenderer& r) {
    const MeshBuffers& buffers = buffersFor(r.mesh);
    drawing.setDraw(toClip * objectToWorld(r.object()), r.material.color,
                    drawing.pictureTexture(r.material.mainTexture));
    glBindVertexArray(buffers.array.get());
    glDrawElements(GL_TRIANGLES, buffers.count, GL_UNSIGNED_INT, nullptr);
  };
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  for (const Item& item : opaque) drawMesh(*item.renderer);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  for (const Item& item : transparent) drawMesh(*item.renderer);
  glDepthMask(GL_TRUE);
}

}  // namespace ovrenta
