#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

class Object;
class Scene;

// A model package: a glTF 2.0 binary (GLB) file, right-handed with +Y up, read into the
// left-handed scene mirrored in X, with front, up and names kept. Its nodes become scene
// objects with their names, transforms, meshes (positions, normals, uvs and vertex colours,
// float or quantised, or compressed with EXT_meshopt_compression; a part of its own for each
// material) and metallic-roughness materials with all their textures, texture transforms,
// emissive strength and unlit materials. Skins and morph targets bend their meshes; the first
// animation (translation, rotation, scale and weights; linear, step read as linear, cubic
// spline channels left out) becomes the default clip of an Animation component on the object
// taken. Load refuses a package that points outside its data or holds a picture that does not
// decode, naming the package and the place.
class ModelPackage {
 public:
  ModelPackage();
  ~ModelPackage();
  ModelPackage(ModelPackage&&) noexcept;
  ModelPackage& operator=(ModelPackage&&) noexcept;

  // Fails with the reason for a file that is missing, is not a GLB, or does not parse.
  static Result<ModelPackage> load(const std::filesystem::path& file);
  static Result<ModelPackage> loadMemory(std::span<const std::uint8_t> bytes,
                                         const std::string& source);

  // Whether a node of that exact name is in the package.
  bool contains(std::string_view nodeName) const;
  // Makes the named node and everything below it as objects under `parent` (a root of the
  // scene when null), each keeping its local transform. Null when there is no such node or the
  // package was released.
  Object* take(std::string_view nodeName, Scene& scene, Object* parent = nullptr);
  // Drops the file's data; objects already taken keep their meshes, materials and clips.
  void release();
  bool released() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrenta
