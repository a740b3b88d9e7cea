#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace ovrenta {

// Triangles in the object's own space; shared, read-only, between the renderers that show it.
struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;  // empty, or one per position
  std::vector<Vec2> uvs;      // empty, or one per position
  std::vector<Color> colors;  // empty, or one per position (linear)
  std::vector<std::uint32_t> indices;

  // The meshes layouts name: "plane" is a 10 x 10 square in the X-Z plane facing +Y, the shape
  // that covers a target at scale (width / 10, 1, height / 10); "quad" a 1 x 1 square in X-Y.
  // Nothing for another name.
  static std::shared_ptr<const Mesh> builtin(std::string_view name);
};

}  // namespace ovrenta
