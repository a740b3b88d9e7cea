/*
 * Builds the two named meshes on first use and hands out the same shared instances from then on.
 */
#include "platform/scene3d/Mesh.h"

namespace ovrenta {

namespace {
std::shared_ptr<const Mesh> makePlane() {
  auto m = std::make_shared<Mesh>();
  m->name = "plane";
  m->positions = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  m->normals.assign(4, Vec3{0, 1, 0});
  m->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The first triangle's edges (10, 0, 10) and (10, 0, 0) have the cross product (0, 100, 0), so
  // the winding agrees with the +Y normals.
  m->indices = {0, 2, 1, 0, 3, 2};
  return m;
}

std::shared_ptr<const Mesh> makeQuad() {
  auto m = std::make_shared<Mesh>();
  m->name = "quad";
  m->positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  m->normals.assign(4, Vec3{0, 0, -1});
  m->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // In the X-Y plane the same index order faces -Z, as the normals do.
  m->indices = {0, 2, 1, 0, 3, 2};
  return m;
}
}  // namespace

std::shared_ptr<const Mesh> Mesh::builtin(std::string_view name) {
  static const auto plane = makePlane();
  static const auto quad = makeQuad();
  if (name == "plane") return plane;
  if (name == "quad") return quad;
  return nullptr;
}

}  // namespace ovrenta
