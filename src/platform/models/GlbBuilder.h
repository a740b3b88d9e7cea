#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace ovrenta {

// Writes a GLB: the glTF JSON chunk and one binary buffer chunk, each padded to four bytes.
std::vector<std::uint8_t> encodeGlb(const nlohmann::json& gltf,
                                    std::span<const std::uint8_t> buffer);

// Builds small model packages: nodes in a tree, flat square meshes, materials with a base
// colour and an optional PNG texture, and node animations. Publishers package models with it
// and tests make their fixtures.
class GlbBuilder {
 public:
  // A material; `png` empty for none. Returns its index.
  int addMaterial(const std::string& name, std::array<float, 4> color,
                  std::span<const std::uint8_t> png = {});
  // A 1 x 1 square in the X-Y plane drawn with `material`. Returns the mesh index.
  int addSquareMesh(const std::string& name, int material);
  // A node under `parent` (-1: a root of the scene). Returns its index.
  int addNode(const std::string& name, int parent = -1,
              std::array<float, 3> translation = {0, 0, 0},
              std::array<float, 4> rotation = {0, 0, 0, 1}, std::array<float, 3> scale = {1, 1, 1},
              int mesh = -1);
  // An animation moving `node` through `translations` at `times`.
  void addTranslationAnimation(const std::string& name, int node, std::vector<float> times,
                               std::vector<std::array<float, 3>> translations);

  std::vector<std::uint8_t> build() const;

 private:
  int addView(std::span<const std::uint8_t> bytes);
  int addAccessor(int view, int componentType, int count, const std::string& type);
  template <typename T>
  int addData(const std::vector<T>& values);

  nlohmann::json doc_ = {{"asset", {{"version", "2.0"}}}};
  std::vector<std::uint8_t> buffer_;
  std::vector<int> parents_;
};

}  // namespace ovrenta
