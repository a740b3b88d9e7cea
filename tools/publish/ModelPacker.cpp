/*
 * Turns a glTF 2.0 export into one self-contained GLB. packModel reads the file into a JSON
 * document and, for a .glb, its binary chunk, then joins the buffers into one and moves the buffer
 * views onto it. Images and sounds named by address go through resolveUri and append, each getting
 * a new view. Embedding has to follow the moving of the old views, and recording the buffer's
 * length has to follow the embedding. The encoded result is loaded once more before it is
 * returned, so a model that cannot be loaded fails here.
 */
#include "publish/ModelPacker.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "publish/FileBytes.h"

namespace ovrenta {

namespace {

// Compared with what readU32 returns, so they are written as the little-endian numbers of the GLB
// format.
constexpr std::uint32_t kGlbMagic = 0x46546C67;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;

// Puts the bytes together from the last to the first, which reads little-endian on any machine and
// at any alignment: 02 01 00 00 gives 258. Nothing is checked here, so the caller must know that
// four bytes follow `at`.
std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Gathers six bits per character and lets a byte out whenever eight are there. "TQ==" gives T=19
// and Q=16, so 19*64+16=1232 in 12 bits; shifted right by 4 that is 77, the letter M. Decoding
// ends at the first '=', and leftover bits that fill no byte are dropped. Any other character, a
// space or line break too, refuses the whole text.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The bytes an address inside a glTF names: a data: address, or a file relative to the model.
// Addresses that leave the model's folder are refused: a model is one artist's export.
Result<std::vector<std::uint8_t>> resolveUri(const std::string& uri,
                                             const std::filesystem::path& folder,
                                             const std::string& source, std::string* mime) {
  if (uri.starts_with("data:")) {
    const auto comma = uri.find(',');
    // Without a comma the header stays empty and the next test fails. "data:image/png;base64,TQ=="
    // gives "image/png;base64", and cutting the 7 characters of ";base64" leaves the MIME type.
    const auto header = uri.substr(5, comma == std::string::npos ? 0 : comma - 5);
    if (comma == std::string::npos || !header.ends_with(";base64")) {
      return fail(source + ": a data address that is not base64");
    }
    if (mime != nullptr) *mime = header.substr(0, header.size() - 7);
    auto bytes = decodeBase64(std::string_view(uri).substr(comma + 1));
    if (!bytes) return fail(source + ": a data address that is not base64");
    return *bytes;
  }
  std::string path;
  // Undoes percent-encoding: "a%20b" becomes "a b". Both characters after a '%' must be hex
  // digits, while a '%' with fewer than two characters behind it is kept as it stands.
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      unsigned value = 0;
      const char* at = uri.data() + i + 1;
      if (std::from_chars(at, at + 2, value, 16).ptr != at + 2) {
        return fail(source + ": '" + uri + "' is not a valid address");
      }
      path += static_cast<char>(value);
      i += 2;
    } else {
      path += uri[i];
    }
  }
  // The path is tested after decoding, so "%2e%2e/x" is refused just like "../x".
  const std::filesystem::path relative(path);
  if (relative.is_absolute() || uri.find("://") != std::string::npos) {
    return fail(source + ": '" + uri + "' is not a file beside the model");
  }
  for (const auto& part : relative) {
    if (part == "..") return fail(source + ": '" + uri + "' leaves the model's folder");
  }
  // A file carries no type of its own, so the extension decides, in lower case only. Anything else
  // gives an empty type, which embed leaves out of the item.
  if (mime != nullptr) {
    const auto ext = relative.extension().string();
    *mime = ext == ".png" ? "image/png" : (ext == ".jpg" || ext == ".jpeg") ? "image/jpeg" : "";
  }
  return readFileBytes(folder / relative);
}

// Pads before the new bytes, never after them, so a caller finds where they start as buffer.size()
// - bytes.size().
void append(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& bytes) {
  while (buffer.size() % 4 != 0) buffer.push_back(0);
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

}  // namespace

Result<PackedModel> packModel(const std::filesystem::path& file) {
  const std::string source = file.string();
  auto bytes = readFileBytes(file);
  OVRENTA_TRY(bytes);
  nlohmann::json doc;
  std::optional<std::vector<std::uint8_t>> glbBinary;
  // The 12 bytes are the GLB header, whose last field is the total length. The smaller of that and
  // the real size is used, so a header that promises too much cannot lead to reads past the data.
  if (bytes->size() >= 12 && readU32(*bytes, 0) == kGlbMagic) {
    std::size_t at = 12;
    const std::size_t end = std::min<std::size_t>(bytes->size(), readU32(*bytes, 8));
    while (at + 8 <= end) {
      const std::uint32_t length = readU32(*bytes, at);
      const std::uint32_t type = readU32(*bytes, at + 4);
      // Written as a subtraction so that a huge length cannot wrap around; the loop condition has
      // already made sure that end - at is at least 8.
      if (length > end - at - 8) return fail(source + ": a GLB chunk runs past the end");
      const auto* data = bytes->data() + at + 8;
      // With exceptions off, text that does not parse leaves a discarded value, which the
      // is_object test below turns into an error. Only the first binary chunk counts, and chunks
      // of other types are skipped.
      if (type == kJsonChunk) {
        doc = nlohmann::json::parse(data, data + length, nullptr, false);
      } else if (type == kBinChunk && !glbBinary) {
        glbBinary.emplace(data, data + length);
      }
      at += 8 + length;
    }
  } else {
    doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  }
  if (!doc.is_object()) return fail(source + ": not a glTF model (.glb or .gltf)");
  if (doc.value("/asset/version"_json_pointer, std::string()) != "2.0") {
    return fail(source + ": not glTF 2.0");
  }
  // The viewer's loader implements none of the optional glTF extensions.
  const auto required = doc.value("extensionsRequired", nlohmann::json::array());
  if (!required.empty()) {
    return fail(source + ": needs the glTF extension " + required.front().dump() +
                ", which the viewer does not have");
  }
  // One primitive with a POSITION attribute anywhere in the file is enough.
  bool geometry = false;
  for (const auto& mesh : doc.value("meshes", nlohmann::json::array())) {
    for (const auto& primitive : mesh.value("primitives", nlohmann::json::array())) {
      geometry = geometry || primitive.contains("/attributes/POSITION"_json_pointer);
    }
  }
  if (!geometry) return fail(source + ": has no geometry (no mesh with positions)");

  // Every buffer into one, each image into it too.
  const auto folder = file.parent_path();
  std::vector<std::uint8_t> buffer;
  // offsets[i] is where buffer i begins in the joined one. Starts are padded to 4 bytes because
  // glTF data must stay aligned: buffers of 10 and 6 bytes start at 0 and 12, and a view at byte 2
  // of the second moves to 14.
  std::vector<std::size_t> offsets;
  auto& buffers = doc["buffers"];
  if (!buffers.is_array()) buffers = nlohmann::json::array();
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    std::vector<std::uint8_t> data;
    if (buffers[i].contains("uri")) {
      auto resolved = resolveUri(buffers[i]["uri"].get<std::string>(), folder,
                                 source + ": buffer " + std::to_string(i), nullptr);
      OVRENTA_TRY(resolved);
      data = std::move(*resolved);
    } else if (i == 0 && glbBinary) {
      data = *glbBinary;
    } else {
      return fail(source + ": buffer " + std::to_string(i) + " has no data");
    }
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    offsets.push_back(buffer.size());
    buffer.insert(buffer.end(), data.begin(), data.end());
  }
  // This reference stays valid while other keys are added to `doc`, because nlohmann::json keeps
  // an object's members in a std::map. embed relies on that.
  auto& views = doc["bufferViews"];
  if (!views.is_array()) views = nlohmann::json::array();
  for (auto& view : views) {
    const auto index = view.value("buffer", std::size_t{0});
    if (index >= offsets.size()) return fail(source + ": a buffer view names no buffer");
    view["buffer"] = 0;
    view["byteOffset"] = view.value("byteOffset", std::size_t{0}) + offsets[index];
  }
  // A file an item names goes into the buffer, the item then naming its view.
  auto embed = [&](nlohmann::json& item, const std::string& what) -> Result<void> {
    // An item without an address already names a buffer view, which the loop above has moved.
    if (!item.is_object() || !item.contains("uri")) return {};
    std::string mime;
    auto data = resolveUri(item["uri"].get<std::string>(), folder, source + ": " + what, &mime);
    OVRENTA_TRY(data);
    // The bytes go in first, as the offset is counted back from the new end: with 10 bytes in the
    // buffer, a picture of 5 is padded to start at 12 and ends at 17. The new view is pushed after
    // the old ones were moved, so its offset is already final.
    append(buffer, *data);
    views.push_back({{"buffer", 0},
                     {"byteOffset", buffer.size() - data->size()},
                     {"byteLength", data->size()}});
    item.erase("uri");
    item["bufferView"] = views.size() - 1;
    // A type the model states itself wins over the one found from the address.
    if (!mime.empty() && !item.contains("mimeType")) item["mimeType"] = mime;
    return {};
  };
  if (doc.contains("images")) {
    for (std::size_t i = 0; i < doc["images"].size(); ++i)
      OVRENTA_TRY(embed(doc["images"][i], "image " + std::to_string(i)));
  }
  // Sounds the model's nodes play (KHR_audio_emitter) travel inside the package too.
  if (auto sounds = "/extensions/KHR_audio_emitter/audio"_json_pointer;
      doc.contains(sounds) && doc[sounds].is_array()) {
    for (std::size_t i = 0; i < doc[sounds].size(); ++i)
      OVRENTA_TRY(embed(doc[sounds][i], "sound " + std::to_string(i)));
  }
  doc["buffers"] = nlohmann::json::array({{{"byteLength", buffer.size()}}});

  // The viewer takes the node "modelo3d"; a model without one gets it above its roots.
  PackedModel packed;
  bool named = false;
  auto& nodes = doc["nodes"];
  if (!nodes.is_array()) nodes = nlohmann::json::array();
  // Names are gathered before a node is added, so nodeNames holds only what the artist named.
  for (const auto& node : nodes) {
    const auto name = node.value("name", std::string());
    named = named || name == "modelo3d";
    if (!name.empty()) packed.nodeNames.push_back(name);
  }
  if (!named) {
    const std::size_t sceneIndex = doc.value("scene", std::size_t{0});
    // Without scenes, the roots are the nodes that no other node lists as a child: if node 0 has
    // child 1 and node 2 stands alone, the roots are 0 and 2. Child indices out of range are
    // ignored.
    if (!doc["scenes"].is_array() || doc["scenes"].empty()) {
      std::vector<bool> child(nodes.size(), false);
      for (const auto& node : nodes) {
        for (const auto& c : node.value("children", nlohmann::json::array())) {
          if (c.is_number_unsigned() && c.get<std::size_t>() < child.size())
            child[c.get<std::size_t>()] = true;
        }
      }
      nlohmann::json roots = nlohmann::json::array();
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!child[i]) roots.push_back(i);
      }
      doc["scenes"] = nlohmann::json::array({{{"nodes", roots}}});
    }
    if (sceneIndex >= doc["scenes"].size()) return fail(source + ": names a scene it has not");
    auto& scene = doc["scenes"][sceneIndex];
    // The new node goes at the end, so the indices that children, skins and animations use stay
    // right. With three nodes it becomes number 3, takes over the scene's roots and is then the
    // scene's only root. Other scenes are left alone.
    nodes.push_back(
        {{"name", "modelo3d"}, {"children", scene.value("nodes", nlohmann::json::array())}});
    scene["nodes"] = nlohmann::json::array({nodes.size() - 1});
    doc["scene"] = sceneIndex;
  }
  packed.animated = doc.contains("animations") && !doc["animations"].empty();
  packed.glb = encodeGlb(doc, buffer);

  // What the viewer will do with it.
  auto loaded = ModelPackage::loadMemory(packed.glb, source);
  OVRENTA_TRY(loaded);
  if (!loaded->contains("modelo3d")) return fail(source + ": the packed model has no modelo3d");
  return packed;
}

}  // namespace ovrenta
