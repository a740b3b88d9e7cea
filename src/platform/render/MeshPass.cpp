/*
 * Draws the scene's meshes from the main camera and caches their GL buffers by mesh address. Each
 * draw gathers the renderers that have something to show, splits them into opaque and transparent,
 * and sends each through the lit program or the flat one of GlDrawing; both read the same vertex
 * layout. Buffers are uploaded when a mesh is first drawn and stay until sweep finds the mesh
 * gone. A draw that had a camera ends with the flat program current, blending and depth writes on
 * and culling off.
 */
#include "platform/render/MeshPass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {

namespace {

// Floats per vertex: 3 + 2 + 3 + 4. It sets the stride, so it has to stay the sum of the widths in
// buffersFor.
constexpr GLsizei kVertexFloats = 12;
// Towards the key light in the camera's axes: up, to the left and in front of the viewer.
constexpr Vec3 kKeyFromCamera{-0.45f, 0.75f, -0.5f};

enum class Culling { None, Back };

// Front faces wind clockwise on the screen, as the scene's left-handed axes make them; a
// mirroring transform turns them over.
void setCulling(Culling culling, const Mat4& toWorld) {
  if (culling == Culling::None) {
    glDisable(GL_CULL_FACE);
    return;
  }
  auto e = [&](int r, int c) { return toWorld.at(r, c); };
  // The sign of the determinant tells whether the transform mirrors: a scale of (-1, 1, 1) gives
  // -1, and front faces then wind the other way.
  float det = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
              e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
              e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(det < 0 ? GL_CCW : GL_CW);
}

}  // namespace

void MeshPass::sweep() {
  // Erasing an entry frees its GL objects, so the context must be current.
  std::erase_if(meshes_, [](const auto& entry) { return entry.second.mesh.expired(); });
}

const MeshPass::MeshBuffers& MeshPass::buffersFor(const std::shared_ptr<const Mesh>& mesh) {
  auto it = meshes_.find(mesh.get());
  if (it != meshes_.end()) {
    // A new mesh can be allocated at the address of one that has gone before sweep runs. Comparing
    // the locked pointer tells the two apart, and the stale buffers are dropped instead of being
    // drawn for the wrong mesh.
    if (it->second.mesh.lock() == mesh) return it->second;
    meshes_.erase(it);
  }
  std::size_t count = mesh->positions.size();
  // An attribute counts only when it has one value per vertex; a list of another length is ignored
  // as a whole and defaults fill its place, so every vertex has the same layout.
  bool withUvs = mesh->uvs.size() == count;
  bool withNormals = mesh->normals.size() == count;
  bool withColors = mesh->colors.size() == count;
  std::vector<float> vertices;
  vertices.reserve(count * kVertexFloats);
  for (std::size_t i = 0; i < count; ++i) {
    Vec3 p = mesh->positions[i];
    Vec2 uv = withUvs ? mesh->uvs[i] : Vec2{};
    Vec3 n = withNormals ? mesh->normals[i] : Vec3{};
    Color c = withColors ? mesh->colors[i] : Color{};
    vertices.insert(vertices.end(), {p.x, p.y, p.z, uv.x, uv.y, n.x, n.y, n.z, c.r, c.g, c.b, c.a});
  }
  // An index past the vertices would read outside the buffer; such a triangle is not drawn.
  std::vector<std::uint32_t> indices;
  indices.reserve(mesh->indices.size());
  // The bound i + 2 drops an unfinished triangle at the end: 7 indices give two triangles.
  for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    if (mesh->indices[i] < count && mesh->indices[i + 1] < count && mesh->indices[i + 2] < count)
      indices.insert(indices.end(), {mesh->indices[i], mesh->indices[i + 1], mesh->indices[i + 2]});
  }
  MeshBuffers made{mesh,
                   GlVertexArray::make(),
                   GlBuffer::make(),
                   GlBuffer::make(),
                   static_cast<GLsizei>(indices.size()),
                   withNormals,
                   withColors};
  // The vertex array records the index buffer and the attribute pointers set while it is bound, so
  // it is bound first and released only after both are in place.
  glBindVertexArray(made.array.get());
  glBindBuffer(GL_ARRAY_BUFFER, made.vertices.get());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
               vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, made.indices.get());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  // Position, uv, normal, colour: the flat program reads the first two.
  const int widths[] = {3, 2, 3, 4};
  std::size_t offset = 0;
  for (GLuint location = 0; location < 4; ++location) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, widths[location], GL_FLOAT, GL_FALSE,
                          kVertexFloats * sizeof(float),
                          reinterpret_cast<const void*>(offset * sizeof(float)));
    // The attributes start at floats 0, 3, 5 and 8, which is bytes 0, 12, 20 and 32 of a 48-byte
    // vertex.
    offset += static_cast<std::size_t>(widths[location]);
  }
  glBindVertexArray(0);
  // References into an unordered_map survive rehashing, so the result holds until this entry is
  // erased or replaced.
  return meshes_[mesh.get()] = std::move(made);
}

Result<void> MeshPass::setUp() {
  return lit_.setUp();
}

void MeshPass::draw(GlDrawing& drawing, const Scene& scene, Vec2 screen) {
  const Camera* camera = Camera::main(scene);
  if (camera == nullptr) return;
  Mat4 toClip = worldToClip(*camera, screen);
  Quat toEye = camera->object().rotation().inverse();
  Vec3 eye = camera->object().position();
  // The key light comes from above the viewer's left shoulder, so a model reads as solid from
  // wherever its target is seen.
  SceneLight light;
  light.toKey = camera->object().rotation().rotate(kKeyFromCamera);
  light.eye = eye;
  struct Item {
    const MeshRenderer* renderer;
    float depth;
  };
  std::vector<Item> opaque, transparent;
  for (const MeshRenderer* r : scene.findComponents<MeshRenderer>(Inactive::Skip)) {
    if (!r->enabled() || !r->mesh || r->mesh->indices.empty()) continue;
    // Holds the mesh back until its picture arrives, so that it does not show in its bare colour
    // first.
    if (r->material.waitsForTexture && !r->material.mainTexture) continue;
    // Distance along the camera's z axis, larger being farther. It is taken at the object's
    // origin, so a large mesh is sorted by that one point and not by its nearest triangle.
    float depth = toEye.rotate(r->object().position() - eye).z;
    (r->material.transparent ? transparent : opaque).push_back({r, depth});
  }
  // A stable sort keeps renderers of equal depth in the order the scene listed them, so they do
  // not swap at random between frames.
  std::ranges::stable_sort(transparent, std::ranges::greater{}, &Item::depth);
  auto drawMesh = [&](const MeshRenderer& r) {
    const MeshBuffers& buffers = buffersFor(r.mesh);
    Mat4 toWorld = objectToWorld(r.object());
    const Material& material = r.material;
    if (material.shading != Shading::Unlit) {
      lit_.use();
      lit_.setDraw(drawing, toClip * toWorld, toWorld, material, buffers.withNormals,
                   buffers.withColors, light);
      setCulling(material.doubleSided ? Culling::None : Culling::Back, toWorld);
    } else {
      drawing.use();
      Color tint = material.color;
      // Premultiplied colour already contains its alpha, so the tint is multiplied to match and
      // the source factor becomes one. A tint of (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). The
      // lit path needs no such switch because its shader divides the alpha out again.
      if (material.premultiplied) {
        tint = {tint.r * tint.a, tint.g * tint.a, tint.b * tint.a, tint.a};
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      }
      drawing.setDraw(toClip * toWorld, tint, drawing.pictureTexture(material.mainTexture));
      setCulling(Culling::None, toWorld);
    }
    glBindVertexArray(buffers.array.get());
    glDrawElements(GL_TRIANGLES, buffers.count, GL_UNSIGNED_INT, nullptr);
    // Restores straight-alpha blending, so a premultiplied mesh does not affect the next one.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  };
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  for (const Item& item : opaque) drawMesh(*item.renderer);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  for (const Item& item : transparent) drawMesh(*item.renderer);
  // Depth clears obey this mask too, so leaving it off would keep old depths in the next frame.
  glDepthMask(GL_TRUE);
  setCulling(Culling::None, Mat4::identity());
  drawing.use();
}

}  // namespace ovrenta
