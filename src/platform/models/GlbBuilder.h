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

// A texture's picture (PNG bytes, empty for none) and where it is read (KHR_texture_transform;
// left out when it is the identity).
struct GlbTexture {
  std::vector<std::uint8_t> png;
  std::array<float, 2> offset{0, 0};
  float rotation = 0;
  std::array<float, 2> scale{1, 1};
};

// A metallic-roughness material as a package stores it.
struct GlbMaterial {
  std::string name;
  std::array<float, 4> baseColor{1, 1, 1, 1};
  GlbTexture baseColorTexture;
  float metallic = 0;
  float roughness = 1;
  GlbTexture metallicRoughness;
  GlbTexture normal;
  GlbTexture occlusion;
  float occlusionStrength = 1;
  std::array<float, 3> emissive{0, 0, 0};
  float emissiveStrength = 1;  // above 1: KHR_materials_emissive_strength
  GlbTexture emissiveTexture;
  std::string alphaMode = "OPAQUE";
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
  bool unlit = false;  // KHR_materials_unlit
};

// Triangles with their attributes; normals, uvs and colours empty or one per position.
struct GlbMeshData {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 4>> colors;
  // Skinned meshes: four joints (indices into the skin's list) and their weights a vertex.
  std::vector<std::array<std::uint16_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  // Morph targets: position offsets, one a position, for each target.
  std::vector<std::vector<std::array<float, 3>>> targets;
  std::vector<std::uint32_t> indices;

  // An axis-aligned box of that size around the origin, each face with its own normal and the
  // whole picture on it, wound the way packages wind front faces.
  static GlbMeshData box(std::array<float, 3> size);
};

// Builds model packages: nodes in a tree, meshes, metallic-roughness materials with PNG
// textures, and node animations. Publishers package models with it and tests make their
// fixtures.
class GlbBuilder {
 public:
  // A plain material of a colour (blended when not opaque), seen from both sides; `png` empty
  // for none. Returns its index.
  int addMaterial(const std::string& name, std::array<float, 4> color,
                  std::span<const std::uint8_t> png = {});
  int addMaterial(const GlbMaterial& material);
  // A 1 x 1 square in the X-Y plane drawn with `material`. Returns the mesh index.
  int addSquareMesh(const std::string& name, int material);
  // A mesh of one triangle primitive drawn with `material` (-1: the default material).
  int addMesh(const std::string& name, const GlbMeshData& data, int material);
  // Another triangle primitive of `mesh`, drawn with its own material.
  void addPrimitive(int mesh, const GlbMeshData& data, int material);
  // A node under `parent` (-1: a root of the scene). Returns its index.
  int addNode(const std::string& name, int parent = -1,
              std::array<float, 3> translation = {0, 0, 0},
              std::array<float, 4> rotation = {0, 0, 0, 1}, std::array<float, 3> scale = {1, 1, 1},
              int mesh = -1);
  // A skin of those joint nodes, each with its inverse bind matrix (column-major). Returns its
  // index.
  int addSkin(std::vector<int> joints, std::vector<std::array<float, 16>> inverseBind);
  // Has `node` drawn with `skin`.
  void setSkin(int node, int skin);
  // An animation moving `node` through `translations` at `times`.
  void addTranslationAnimation(const std::string& name, int node, std::vector<float> times,
                               std::vector<std::array<float, 3>> translations);
  // An animation with one channel: `path` ("translation", "rotation", "scale" or "weights")
  // of `node`, `values` holding as many numbers a key as the path takes.
  void addAnimation(const std::string& name, int node, const std::string& path,
                    std::vector<float> times, std::vector<float> values);

  // A sound the node plays (KHR_audio_emitter; -1: the scene): its file's bytes carried in the
  // package with their MIME type, or, with `bytes` empty, the file `uri` names beside it.
  void addSound(int node, std::span<const std::uint8_t> bytes, const std::string& mimeType,
                float gain = 1, bool loop = false, const std::string& uri = {});

  std::vector<std::uint8_t> build() const;

 private:
  int addView(std::span<const std::uint8_t> bytes);
  int addAccessor(int view, int componentType, int count, const std::string& type);
  template <typename T>
  int addData(const std::vector<T>& values);
  // A texture info object for the picture, or null for none.
  nlohmann::json addTexture(const GlbTexture& texture);
  void useExtension(const std::string& name);

  nlohmann::json doc_ = {{"asset", {{"version", "2.0"}}}};
  std::vector<std::uint8_t> buffer_;
  std::vector<int> parents_;
  std::vector<int> sceneEmitters_;
};

}  // namespace ovrenta
