/*
 * Assembles a glTF document in JSON next to one binary buffer and packs the two into a GLB. Data
 * goes in through three layers: addData turns values into bytes, addView appends them to the
 * buffer, and addAccessor describes how to read them. The public methods return indices into the
 * document's lists, which later calls take as arguments, so a material comes before its mesh, and
 * a mesh and a parent before the node that names them. build() adds the scene and the buffer's
 * length to a copy.
 */
#include "platform/models/GlbBuilder.h"

#include <algorithm>
#include <cstring>

namespace ovrenta {

namespace {
// Lowest byte first whatever the machine's own order, as GLB requires: 0x46546C67 goes out as 67
// 6C 54 46, the letters "glTF".
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<std::uint8_t> encodeGlb(const nlohmann::json& gltf,
                                    std::span<const std::uint8_t> buffer) {
  // JSON is padded with spaces, which a parser skips, and the binary data with zeros. A text of 13
  // bytes becomes 16.
  std::string json = gltf.dump();
  while (json.size() % 4 != 0) json += ' ';
  std::vector<std::uint8_t> bin(buffer.begin(), buffer.end());
  while (bin.size() % 4 != 0) bin.push_back(0);
  std::vector<std::uint8_t> out;
  // The file header takes 12 bytes and each chunk's own header 8. With 16 bytes of JSON and 8 of
  // data the total is 12 + 8 + 16 + 8 + 8 = 52. Without data the second chunk is left out
  // altogether.
  std::uint32_t total = 12 + 8 + static_cast<std::uint32_t>(json.size()) +
                        (bin.empty() ? 0 : 8 + static_cast<std::uint32_t>(bin.size()));
  putU32(out, 0x46546C67);  // "glTF"
  putU32(out, 2);
  putU32(out, total);
  // Chunk lengths count the padding, so a reader that skips by them lands on the next chunk.
  putU32(out, static_cast<std::uint32_t>(json.size()));
  putU32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  if (!bin.empty()) {
    putU32(out, static_cast<std::uint32_t>(bin.size()));
    putU32(out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

// Appends the bytes to the shared buffer as a view of their own and returns its index. Each view
// starts at a multiple of four, which suits the widest component written here: after 6 bytes, two
// zeros are added and the view starts at 8. byteLength leaves that padding out.
int GlbBuilder::addView(std::span<const std::uint8_t> bytes) {
  while (buffer_.size() % 4 != 0) buffer_.push_back(0);
  nlohmann::json view = {
      {"buffer", 0}, {"byteOffset", buffer_.size()}, {"byteLength", bytes.size()}};
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  doc_["bufferViews"].push_back(view);
  return static_cast<int>(doc_["bufferViews"].size()) - 1;
}

// Describes a view as typed elements, read from the view's first byte. `count` is in elements, not
// numbers: 12 floats as VEC3 count 4. `componentType` must match the type given to addData: 5126
// goes with float, 5123 with 16-bit and 5125 with 32-bit unsigned integers.
int GlbBuilder::addAccessor(int view, int componentType, int count, const std::string& type) {
  doc_["accessors"].push_back(
      {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
  return static_cast<int>(doc_["accessors"].size()) - 1;
}

// Copies the values' memory as it lies, so T must be trivially copyable and without padding. Rows
// of four 16-bit joints thus become 8 bytes each.
template <typename T>
int GlbBuilder::addData(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return addView(bytes);
}

int GlbBuilder::addMaterial(const std::string& name, std::array<float, 4> color,
                            std::span<const std::uint8_t> png) {
  GlbMaterial m;
  m.name = name;
  m.baseColor = color;
  m.baseColorTexture.png.assign(png.begin(), png.end());
  // A card of colour: both sides show, and a see-through colour blends.
  m.doubleSided = true;
  // An alpha of exactly 1 keeps the default "OPAQUE"; 0.5 gives "BLEND".
  if (color[3] < 1) m.alphaMode = "BLEND";
  return addMaterial(m);
}

// Stores the picture as view, image and texture and returns the object that a material refers to
// it by. Null tells the caller to leave its key out. Pictures are not compared, so the same PNG
// given twice is stored twice.
nlohmann::json GlbBuilder::addTexture(const GlbTexture& texture) {
  if (texture.png.empty()) return nullptr;
  int view = addView(texture.png);
  doc_["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
  doc_["textures"].push_back({{"source", doc_["images"].size() - 1}});
  nlohmann::json info = {{"index", doc_["textures"].size() - 1}};
  // Compared exactly with GlbTexture's defaults; one differing value writes all three.
  if (texture.offset != std::array<float, 2>{0, 0} || texture.rotation != 0 ||
      texture.scale != std::array<float, 2>{1, 1}) {
    info["extensions"]["KHR_texture_transform"] = {
        {"offset", texture.offset}, {"rotation", texture.rotation}, {"scale", texture.scale}};
    useExtension("KHR_texture_transform");
  }
  return info;
}

void GlbBuilder::useExtension(const std::string& name) {
  // The list is made by the first extension used, as operator[] adds a missing key as null and
  // push_back turns null into an array. Each name goes in once.
  auto& used = doc_["extensionsUsed"];
  if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
}

// Writes the material and, before it, the textures it needs. Optional parts appear only when they
// differ from what glTF assumes without them, and each extension written is also declared through
// useExtension.
int GlbBuilder::addMaterial(const GlbMaterial& m) {
  nlohmann::json pbr = {{"baseColorFactor", m.baseColor},
                        {"metallicFactor", m.metallic},
                        {"roughnessFactor", m.roughness}};
  if (auto t = addTexture(m.baseColorTexture); !t.is_null()) pbr["baseColorTexture"] = t;
  if (auto t = addTexture(m.metallicRoughness); !t.is_null()) pbr["metallicRoughnessTexture"] = t;
  nlohmann::json out = {{"name", m.name},
                        {"pbrMetallicRoughness", pbr},
                        {"emissiveFactor", m.emissive},
                        {"alphaMode", m.alphaMode},
                        {"doubleSided", m.doubleSided}};
  // glTF gives the cutoff a meaning in this mode only.
  if (m.alphaMode == "MASK") out["alphaCutoff"] = m.alphaCutoff;
  if (auto t = addTexture(m.normal); !t.is_null()) out["normalTexture"] = t;
  if (auto t = addTexture(m.occlusion); !t.is_null()) {
    // The strength belongs to the texture's reference, so without an occlusion picture it is not
    // written.
    t["strength"] = m.occlusionStrength;
    out["occlusionTexture"] = t;
  }
  if (auto t = addTexture(m.emissiveTexture); !t.is_null()) out["emissiveTexture"] = t;
  if (m.unlit) {
    out["extensions"]["KHR_materials_unlit"] = nlohmann::json::object();
    useExtension("KHR_materials_unlit");
  }
  if (m.emissiveStrength != 1) {
    out["extensions"]["KHR_materials_emissive_strength"] = {
        {"emissiveStrength", m.emissiveStrength}};
    useExtension("KHR_materials_emissive_strength");
  }
  doc_["materials"].push_back(out);
  return static_cast<int>(doc_["materials"].size()) - 1;
}

int GlbBuilder::addMesh(const std::string& name, const GlbMeshData& data, int material) {
  // The mesh is added with an empty list first, since addPrimitive appends to a mesh already in
  // the document.
  doc_["meshes"].push_back({{"name", name}, {"primitives", nlohmann::json::array()}});
  int mesh = static_cast<int>(doc_["meshes"].size()) - 1;
  addPrimitive(mesh, data, material);
  return mesh;
}

// Writes each attribute to a view and accessor of its own, then joins them in one primitive.
// `mesh` must be an index already returned, as the primitive is appended to that entry. Empty
// attributes leave no key behind, while positions and indices are written in any case.
void GlbBuilder::addPrimitive(int mesh, const GlbMeshData& data, int material) {
  auto count = static_cast<int>(data.positions.size());
  // Joins rows into one run of numbers: two positions become six floats.
  auto flat = [](const auto& rows) {
    std::vector<float> out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
  };
  nlohmann::json attributes;
  int pos = addAccessor(addData(flat(data.positions)), 5126, count, "VEC3");
  // glTF requires the bounds of positions. They start from the first vertex, not from zero, or a
  // mesh away from the origin would get bounds stretched to reach it: x values 2, 5 and 3 give 2
  // and 5. Without positions both stay zero.
  std::array<float, 3> low{0, 0, 0}, high{0, 0, 0};
  for (std::size_t i = 0; i < data.positions.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      low[k] = i == 0 ? data.positions[i][k] : std::min(low[k], data.positions[i][k]);
      high[k] = i == 0 ? data.positions[i][k] : std::max(high[k], data.positions[i][k]);
    }
  doc_["accessors"][pos]["min"] = low;
  doc_["accessors"][pos]["max"] = high;
  attributes["POSITION"] = pos;
  if (!data.normals.empty())
    attributes["NORMAL"] = addAccessor(addData(flat(data.normals)), 5126,
                                       static_cast<int>(data.normals.size()), "VEC3");
  if (!data.uvs.empty())
    attributes["TEXCOORD_0"] =
        addAccessor(addData(flat(data.uvs)), 5126, static_cast<int>(data.uvs.size()), "VEC2");
  if (!data.colors.empty())
    attributes["COLOR_0"] =
        addAccessor(addData(flat(data.colors)), 5126, static_cast<int>(data.colors.size()), "VEC4");
  if (!data.joints.empty())
    attributes["JOINTS_0"] =
        addAccessor(addData(data.joints), 5123, static_cast<int>(data.joints.size()), "VEC4");
  if (!data.weights.empty())
    attributes["WEIGHTS_0"] = addAccessor(addData(flat(data.weights)), 5126,
                                          static_cast<int>(data.weights.size()), "VEC4");
  int idx =
      addAccessor(addData(data.indices), 5125, static_cast<int>(data.indices.size()), "SCALAR");
  nlohmann::json prim = {{"attributes", attributes}, {"indices", idx}};
  for (const auto& target : data.targets)
    prim["targets"].push_back({{"POSITION", addAccessor(addData(flat(target)), 5126,
                                                        static_cast<int>(target.size()), "VEC3")}});
  // A negative index leaves the key out, which means glTF's default material.
  if (material >= 0) prim["material"] = material;
  doc_["meshes"][mesh]["primitives"].push_back(prim);
}

GlbMeshData GlbMeshData::box(std::array<float, 3> size) {
  GlbMeshData out;
  // Each face: its normal axis and sign, and two axes across it chosen so that the corners
  // in order go counter-clockwise seen from outside.
  struct Face {
    int axis;
    float sign;
  };
  const Face faces[] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
  for (const Face& f : faces) {
    // For +X, u is Y and v is Z, and Y cross Z points along +X. For -X the two are swapped, which
    // turns the winding round with the normal.
    int u = (f.axis + 1) % 3;
    int v = (f.axis + 2) % 3;
    if (f.sign < 0) std::swap(u, v);
    // Corners are not shared between faces, as each face needs its own normals: the second face
    // starts at 4, and the box ends with 24 vertices and 36 indices.
    auto base = static_cast<std::uint32_t>(out.positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      std::array<float, 3> p{};
      // With size {2, 4, 6}, the first corner of the +X face is (1, -2, -3).
      p[static_cast<std::size_t>(f.axis)] = f.sign * size[static_cast<std::size_t>(f.axis)] / 2;
      p[static_cast<std::size_t>(u)] = c[0] * size[static_cast<std::size_t>(u)] / 2;
      p[static_cast<std::size_t>(v)] = c[1] * size[static_cast<std::size_t>(v)] / 2;
      std::array<float, 3> n{};
      n[static_cast<std::size_t>(f.axis)] = f.sign;
      out.positions.push_back(p);
      out.normals.push_back(n);
      // Texture coordinates count v downwards from the top, so v is flipped: corner (-1, -1) reads
      // (0, 1) and corner (1, 1) reads (1, 0).
      out.uvs.push_back({(c[0] + 1) / 2, (1 - c[1]) / 2});
    }
    out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  return out;
}

int GlbBuilder::addSquareMesh(const std::string& name, int material) {
  // Counter-clockwise from the lower left corner, so the front faces +Z. The uvs below follow the
  // same order, with v = 1 at the lower edge.
  std::vector<float> positions = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
  std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
  int pos = addAccessor(addData(positions), 5126, 4, "VEC3");
  doc_["accessors"][pos]["min"] = {-0.5, -0.5, 0};
  doc_["accessors"][pos]["max"] = {0.5, 0.5, 0};
  int uv = addAccessor(addData(uvs), 5126, 4, "VEC2");
  int idx = addAccessor(addData(indices), 5123, 6, "SCALAR");
  nlohmann::json prim = {{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"indices", idx}};
  if (material >= 0) prim["material"] = material;
  doc_["meshes"].push_back({{"name", name}, {"primitives", {prim}}});
  return static_cast<int>(doc_["meshes"].size()) - 1;
}

int GlbBuilder::addNode(const std::string& name, int parent, std::array<float, 3> translation,
                        std::array<float, 4> rotation, std::array<float, 3> scale, int mesh) {
  nlohmann::json node = {
      {"name", name}, {"translation", translation}, {"rotation", rotation}, {"scale", scale}};
  if (mesh >= 0) node["mesh"] = mesh;
  doc_["nodes"].push_back(node);
  int index = static_cast<int>(doc_["nodes"].size()) - 1;
  // Kept in step with the node list, one entry a node, for build() to find the roots.
  parents_.push_back(parent);
  // glTF links nodes from parent to child, so the parent must have been added already.
  if (parent >= 0) doc_["nodes"][parent]["children"].push_back(index);
  return index;
}

void GlbBuilder::addTranslationAnimation(const std::string& name, int node,
                                         std::vector<float> times,
                                         std::vector<std::array<float, 3>> translations) {
  std::vector<float> flat;
  for (const auto& t : translations) flat.insert(flat.end(), t.begin(), t.end());
  addAnimation(name, node, "translation", std::move(times), std::move(flat));
}

void GlbBuilder::addAnimation(const std::string& name, int node, const std::string& path,
                              std::vector<float> times, std::vector<float> values) {
  int in = addAccessor(addData(times), 5126, static_cast<int>(times.size()), "SCALAR");
  // The first and last key stand for the smallest and largest time, which holds only when `times`
  // ascends.
  doc_["accessors"][in]["min"] = {times.empty() ? 0.0f : times.front()};
  doc_["accessors"][in]["max"] = {times.empty() ? 0.0f : times.back()};
  const char* type = path == "rotation" ? "VEC4" : path == "weights" ? "SCALAR" : "VEC3";
  // How many numbers make one element: 12 rotation values are 3 quaternions. Weights count singly,
  // so 3 keys for 2 morph targets are 6 elements.
  std::size_t width = path == "rotation" ? 4 : path == "weights" ? 1 : 3;
  int out = addAccessor(addData(values), 5126, static_cast<int>(values.size() / width), type);
  // One sampler and one channel; the channel's 0 counts within this animation.
  doc_["animations"].push_back(
      {{"name", name},
       {"samplers", {{{"input", in}, {"output", out}, {"interpolation", "LINEAR"}}}},
       {"channels", {{{"sampler", 0}, {"target", {{"node", node}, {"path", path}}}}}}});
}

int GlbBuilder::addSkin(std::vector<int> joints, std::vector<std::array<float, 16>> inverseBind) {
  nlohmann::json skin = {{"joints", joints}};
  // Without matrices the key is left out, and glTF takes the identity for each joint. Otherwise
  // matrix i belongs to joints[i].
  if (!inverseBind.empty()) {
    std::vector<float> flat;
    for (const auto& m : inverseBind) flat.insert(flat.end(), m.begin(), m.end());
    skin["inverseBindMatrices"] =
        addAccessor(addData(flat), 5126, static_cast<int>(inverseBind.size()), "MAT4");
  }
  doc_["skins"].push_back(skin);
  return static_cast<int>(doc_["skins"].size()) - 1;
}

void GlbBuilder::setSkin(int node, int skin) {
  doc_["nodes"][node]["skin"] = skin;
}

void GlbBuilder::addSound(int node, std::span<const std::uint8_t> bytes,
                          const std::string& mimeType, float gain, bool loop,
                          const std::string& uri) {
  // This reference stays valid while addView and useExtension add keys to doc_, because a JSON
  // object keeps its values in a map whose entries do not move.
  auto& sounds = doc_["extensions"]["KHR_audio_emitter"];
  nlohmann::json audio = {{"mimeType", mimeType}};
  if (bytes.empty())
    audio["uri"] = uri;
  else
    audio["bufferView"] = addView(bytes);
  sounds["audio"].push_back(audio);
  // Each call adds one audio, one source and one emitter. The gain is set on the emitter alone,
  // since the two multiply: 0.5 on both would play at 0.25.
  sounds["sources"].push_back(
      {{"audio", sounds["audio"].size() - 1}, {"gain", 1}, {"loop", loop}, {"autoPlay", false}});
  sounds["emitters"].push_back(
      {{"type", "global"}, {"gain", gain}, {"sources", {sounds["sources"].size() - 1}}});
  int emitter = static_cast<int>(sounds["emitters"].size()) - 1;
  // The scene exists only once build() makes it, so its emitters are gathered until then.
  if (node < 0)
    sceneEmitters_.push_back(emitter);
  else
    doc_["nodes"][node]["extensions"]["KHR_audio_emitter"] = {{"emitter", emitter}};
  useExtension("KHR_audio_emitter");
}

std::vector<std::uint8_t> GlbBuilder::build() const {
  // Working on a copy leaves the builder as it was, so more can be added and build() called again.
  nlohmann::json doc = doc_;
  nlohmann::json roots = nlohmann::json::array();
  for (std::size_t i = 0; i < parents_.size(); ++i)
    if (parents_[i] < 0) roots.push_back(i);
  doc["scenes"] = {{{"nodes", roots}}};
  if (!sceneEmitters_.empty())
    doc["scenes"][0]["extensions"]["KHR_audio_emitter"] = {{"emitters", sceneEmitters_}};
  doc["scene"] = 0;
  // The length without the chunk's final padding, which GLB allows to be up to three bytes longer.
  // An empty buffer gets no entry, just as encodeGlb then writes no chunk.
  if (!buffer_.empty()) doc["buffers"] = {{{"byteLength", buffer_.size()}}};
  return encodeGlb(doc, buffer_);
}

}  // namespace ovrenta
