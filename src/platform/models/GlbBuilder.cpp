#include "platform/models/GlbBuilder.h"

#include <cstring>

namespace ovrenta {

namespace {
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<std::uint8_t> encodeGlb(const nlohmann::json& gltf,
                                    std::span<const std::uint8_t> buffer) {
  std::string json = gltf.dump();
  while (json.size() % 4 != 0) json += ' ';
  std::vector<std::uint8_t> bin(buffer.begin(), buffer.end());
  while (bin.size() % 4 != 0) bin.push_back(0);
  std::vector<std::uint8_t> out;
  std::uint32_t total = 12 + 8 + static_cast<std::uint32_t>(json.size()) +
                        (bin.empty() ? 0 : 8 + static_cast<std::uint32_t>(bin.size()));
  putU32(out, 0x46546C67);  // "glTF"
  putU32(out, 2);
  putU32(out, total);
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

int GlbBuilder::addView(std::span<const std::uint8_t> bytes) {
  while (buffer_.size() % 4 != 0) buffer_.push_back(0);
  nlohmann::json view = {
      {"buffer", 0}, {"byteOffset", buffer_.size()}, {"byteLength", bytes.size()}};
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  doc_["bufferViews"].push_back(view);
  return static_cast<int>(doc_["bufferViews"].size()) - 1;
}

int GlbBuilder::addAccessor(int view, int componentType, int count, const std::string& type) {
  doc_["accessors"].push_back(
      {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
  return static_cast<int>(doc_["accessors"].size()) - 1;
}

template <typename T>
int GlbBuilder::addData(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return addView(bytes);
}

int GlbBuilder::addMaterial(const std::string& name, std::array<float, 4> color,
                            std::span<const std::uint8_t> png) {
  nlohmann::json pbr = {{"baseColorFactor", color}};
  if (!png.empty()) {
    int view = addView(png);
    doc_["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
    doc_["textures"].push_back({{"source", doc_["images"].size() - 1}});
    pbr["baseColorTexture"] = {{"index", doc_["textures"].size() - 1}};
  }
  doc_["materials"].push_back({{"name", name}, {"pbrMetallicRoughness", pbr}});
  return static_cast<int>(doc_["materials"].size()) - 1;
}

int GlbBuilder::addSquareMesh(const std::string& name, int material) {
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
  parents_.push_back(parent);
  if (parent >= 0) doc_["nodes"][parent]["children"].push_back(index);
  return index;
}

void GlbBuilder::addTranslationAnimation(const std::string& name, int node,
                                         std::vector<float> times,
                                         std::vector<std::array<float, 3>> translations) {
  std::vector<float> flat;
  for (const auto& t : translations) flat.insert(flat.end(), t.begin(), t.end());
  int in = addAccessor(addData(times), 5126, static_cast<int>(times.size()), "SCALAR");
  doc_["accessors"][in]["min"] = {times.empty() ? 0.0f : times.front()};
  doc_["accessors"][in]["max"] = {times.empty() ? 0.0f : times.back()};
  int out = addAccessor(addData(flat), 5126, static_cast<int>(translations.size()), "VEC3");
  doc_["animations"].push_back(
      {{"name", name},
       {"samplers", {{{"input", in}, {"output", out}, {"interpolation", "LINEAR"}}}},
       {"channels", {{{"sampler", 0}, {"target", {{"node", node}, {"path", "translation"}}}}}}});
}

std::vector<std::uint8_t> GlbBuilder::build() const {
  nlohmann::json doc = doc_;
  nlohmann::json roots = nlohmann::json::array();
  for (std::size_t i = 0; i < parents_.size(); ++i)
    if (parents_[i] < 0) roots.push_back(i);
  doc["scenes"] = {{{"nodes", roots}}};
  doc["scene"] = 0;
  if (!buffer_.empty()) doc["buffers"] = {{{"byteLength", buffer_.size()}}};
  return encodeGlb(doc, buffer_);
}

}  // namespace ovrenta
