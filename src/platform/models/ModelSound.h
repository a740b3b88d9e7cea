#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
class Node;
}  // namespace tinygltf

namespace ovrenta {

class Object;

// The sounds of a package's nodes (KHR_audio_emitter): every source of a node's emitter, or of
// its scene's, becomes an AudioSource on the node's object, at the emitter's gain times the
// source's, and looping as the source says; where they are placed is not heard. The sound's file is carried
// in the package (a buffer view) or is a plain file name beside the package (`folder`); a name
// that reaches elsewhere, an index out of range or a view outside the buffer leaves the source
// with the problem, told when it is played.
class ModelSounds {
 public:
  // `source` names the package in errors; `folder` is empty for a package read from memory.
  ModelSounds(const tinygltf::Model& model, std::string source, std::filesystem::path folder);
  void attach(const tinygltf::Node& node, Object& object);
  // The scene's own emitters (sound for the whole model) go to the object made from the node
  // `nodeIndex` when it is a root of the package's scene.
  void attachScene(int nodeIndex, Object& object);

 private:
  struct Audio {
    std::string clip;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::string problem;
  };
  const Audio& audio(int index);
  void attachEmitter(int index, Object& object);

  const tinygltf::Model& model_;
  std::string source_;
  std::filesystem::path folder_;
  std::map<int, Audio> audio_;
};

}  // namespace ovrenta
