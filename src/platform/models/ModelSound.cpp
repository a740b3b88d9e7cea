/*
 * Walks the extension's JSON in two steps: a node or the default scene names emitters, each
 * emitter lists sources, and each source points at an audio entry. Both entry points end in
 * attachEmitter, which adds the components and asks audio for the sound data, resolved once per
 * index and kept in a map. Broken emitter or source references are skipped quietly, while a broken
 * audio reference still yields a component that carries the problem text. The model is held by
 * reference, so it must outlive this object.
 */
#include "platform/models/ModelSound.h"

#include "platform/models/TinyGltfHeader.h"

#include <algorithm>

#include "platform/engine/Object.h"
#include "platform/scene3d/AudioSource.h"
#include "platform/store/Files.h"

namespace ovrenta {

namespace {

constexpr const char* kExtension = "KHR_audio_emitter";

// An entry that is not a JSON object counts as absent, so callers can look up members on the
// result after a null check alone.
const tinygltf::Value* extension(const tinygltf::ExtensionMap& extensions) {
  auto it = extensions.find(kExtension);
  return it != extensions.end() && it->second.IsObject() ? &it->second : nullptr;
}

// The element of an array member, or null.
const tinygltf::Value* element(const tinygltf::Value& object, const char* key, int index) {
  if (!object.Has(key)) return nullptr;
  const tinygltf::Value& list = object.Get(key);
  if (!list.IsArray() || index < 0 || static_cast<std::size_t>(index) >= list.ArrayLen())
    return nullptr;
  const tinygltf::Value& out = list.Get(index);
  return out.IsObject() ? &out : nullptr;
}

// A missing or non-numeric member gives `otherwise`; callers pass -1 for indices, which element
// and audio then treat as no entry.
int integer(const tinygltf::Value& object, const char* key, int otherwise) {
  if (!object.Has(key)) return otherwise;
  const tinygltf::Value& v = object.Get(key);
  return v.IsNumber() ? v.GetNumberAsInt() : otherwise;
}

double number(const tinygltf::Value& object, const char* key, double otherwise) {
  if (!object.Has(key)) return otherwise;
  const tinygltf::Value& v = object.Get(key);
  return v.IsNumber() ? v.GetNumberAsDouble() : otherwise;
}

}  // namespace

ModelSounds::ModelSounds(const tinygltf::Model& model, std::string source,
                         std::filesystem::path folder)
    : model_(model), source_(std::move(source)), folder_(std::move(folder)) {}

// The returned reference stays valid while other sounds are added, because std::map does not move
// its elements.
const ModelSounds::Audio& ModelSounds::audio(int index) {
  if (auto it = audio_.find(index); it != audio_.end()) return it->second;
  // The entry is stored before the checks, so a failed lookup is remembered too and later sources
  // get the same problem text.
  Audio& out = audio_[index];
  out.clip = source_ + ": sound " + std::to_string(index);
  const tinygltf::Value* root = extension(model_.extensions);
  const tinygltf::Value* a = root ? element(*root, "audio", index) : nullptr;
  if (a == nullptr) {
    out.problem = out.clip + ": not in the package";
    return out;
  }
  if (int view = integer(*a, "bufferView", -1); view >= 0) {
    if (static_cast<std::size_t>(view) >= model_.bufferViews.size()) {
      out.problem = out.clip + ": its buffer view is not in the package";
      return out;
    }
    const auto& v = model_.bufferViews[static_cast<std::size_t>(view)];
    // The offset is checked first so that the unsigned subtraction cannot wrap. With 100 bytes of
    // data, offset 90 and length 20, 20 exceeds the remaining 10 and the view is refused.
    if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= model_.buffers.size() ||
        v.byteOffset > model_.buffers[static_cast<std::size_t>(v.buffer)].data.size() ||
        v.byteLength >
            model_.buffers[static_cast<std::size_t>(v.buffer)].data.size() - v.byteOffset) {
      out.problem = out.clip + ": its buffer view lies outside the package's data";
      return out;
    }
    const auto& data = model_.buffers[static_cast<std::size_t>(v.buffer)].data;
    auto first = data.begin() + static_cast<std::ptrdiff_t>(v.byteOffset);
    // The bytes are copied out of the model and shared, so sources using the same sound hold one
    // copy that does not depend on the model's buffers.
    out.bytes = std::make_shared<const std::vector<std::uint8_t>>(
        first, first + static_cast<std::ptrdiff_t>(v.byteLength));
    return out;
  }
  std::string uri = a->Has("uri") && a->Get("uri").IsString() ? a->Get("uri").Get<std::string>()
                                                              : std::string();
  // An empty folder means there is nowhere to look beside the package, so every uri is refused
  // then.
  if (!files::isPlainFileName(uri) || folder_.empty()) {
    out.problem = out.clip + ": \"" + uri + "\" is not a file beside the package";
    return out;
  }
  out.clip = "file://" + (folder_ / uri).string();
  return out;
}

void ModelSounds::attach(const tinygltf::Node& node, Object& object) {
  const tinygltf::Value* here = extension(node.extensions);
  if (here != nullptr) attachEmitter(integer(*here, "emitter", -1), object);
}

void ModelSounds::attachScene(int nodeIndex, Object& object) {
  // Without a default scene, scene 0 is used; the size check below covers a model that has no
  // scenes.
  int index = model_.defaultScene >= 0 ? model_.defaultScene : 0;
  if (static_cast<std::size_t>(index) >= model_.scenes.size()) return;
  const auto& scene = model_.scenes[static_cast<std::size_t>(index)];
  if (std::find(scene.nodes.begin(), scene.nodes.end(), nodeIndex) == scene.nodes.end()) return;
  const tinygltf::Value* here = extension(scene.extensions);
  if (here == nullptr || !here->Has("emitters") || !here->Get("emitters").IsArray()) return;
  const tinygltf::Value& emitters = here->Get("emitters");
  for (std::size_t i = 0; i < emitters.ArrayLen(); ++i)
    if (emitters.Get(static_cast<int>(i)).IsNumber())
      attachEmitter(emitters.Get(static_cast<int>(i)).GetNumberAsInt(), object);
}

void ModelSounds::attachEmitter(int index, Object& object) {
  const tinygltf::Value* root = extension(model_.extensions);
  if (root == nullptr) return;
  const tinygltf::Value* emitter = element(*root, "emitters", index);
  if (emitter == nullptr || !emitter->Has("sources") || !emitter->Get("sources").IsArray()) return;
  const tinygltf::Value& sources = emitter->Get("sources");
  for (std::size_t i = 0; i < sources.ArrayLen(); ++i) {
    if (!sources.Get(static_cast<int>(i)).IsNumber()) continue;
    const tinygltf::Value* s =
        element(*root, "sources", sources.Get(static_cast<int>(i)).GetNumberAsInt());
    if (s == nullptr) continue;
    // A source without an audio member asks for index -1 and so gets the "not in the package"
    // problem.
    const Audio& a = audio(integer(*s, "audio", -1));
    auto sound = std::make_unique<AudioSource>();
    sound->clip = a.clip;
    sound->clipBytes = a.bytes;
    sound->clipProblem = a.problem;
    // Gains default to 1 and multiply: 0.5 on the emitter and 0.8 on the source give 0.4. A
    // negative product becomes 0, and there is no upper limit.
    sound->volume =
        static_cast<float>(std::max(0.0, number(*emitter, "gain", 1) * number(*s, "gain", 1)));
    sound->loop = s->Has("loop") && s->Get("loop").IsBool() && s->Get("loop").Get<bool>();
    object.addComponent(std::move(sound), "AudioSource");
  }
}

}  // namespace ovrenta
