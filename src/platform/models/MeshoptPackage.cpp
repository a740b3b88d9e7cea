/*
 * Rewrites a GLB whose buffer views are compressed with meshoptimizer into a plain one. The header
 * and JSON are checked first, and an empty optional tells the caller that there is nothing to
 * rewrite. Otherwise each compressed view is bounds-checked, decoded and appended to a copy of the
 * binary chunk, and its JSON entry is pointed there. Last, the extension's name is dropped and
 * encodeGlb packs the result. The library is loaded on the way, once a package declares the
 * extension.
 */
#include "platform/models/MeshoptPackage.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "platform/models/GlbBuilder.h"

namespace ovrenta {

namespace {

constexpr const char* kExtension = "EXT_meshopt_compression";
// A decoded view is outside input too: this many bytes is far beyond any model a phone shows.
constexpr std::uint64_t kMaxDecoded = std::uint64_t(512) << 20;

// meshoptimizer is opened with the first compressed package instead of being linked: it brings
// the shared C++ runtime along, whose binding would cost every start of the viewer. Only its C
// functions are called.
struct Meshopt {
  using Decode = int (*)(void*, std::size_t, std::size_t, const unsigned char*, std::size_t);
  using Filter = void (*)(void*, std::size_t, std::size_t);
  Decode vertexBuffer = nullptr;
  Decode indexBuffer = nullptr;
  Decode indexSequence = nullptr;
  Filter filterOct = nullptr;
  Filter filterQuat = nullptr;
  Filter filterExp = nullptr;
  std::string error;  // why it cannot be used; empty when it can
};

// Loads the library on the first call and returns the same result from then on, a failure
// included, so a missing library is not tried again. The handle stays open because the function
// pointers are used until the process ends.
const Meshopt& meshopt() {
  static const Meshopt loaded = [] {
    Meshopt m;
    void* handle = dlopen(OVRENTA_MESHOPT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      m.error = std::string("cannot use " OVRENTA_MESHOPT_LIBRARY ": ") + dlerror();
      return m;
    }
    // Looks up one function; the error keeps the first name that is missing.
    auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr && m.error.empty())
        m.error = "cannot use " OVRENTA_MESHOPT_LIBRARY ": it has no " + std::string(name);
    };
    bind(m.vertexBuffer, "meshopt_decodeVertexBuffer");
    bind(m.indexBuffer, "meshopt_decodeIndexBuffer");
    bind(m.indexSequence, "meshopt_decodeIndexSequence");
    bind(m.filterOct, "meshopt_decodeFilterOct");
    bind(m.filterQuat, "meshopt_decodeFilterQuat");
    bind(m.filterExp, "meshopt_decodeFilterExp");
    return m;
  }();
  return loaded;
}

// The bytes may lie at any address, so they are copied instead of read through a cast pointer. The
// caller makes sure that four are there.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A missing key gives `fallback`. A value of the wrong kind, such as -1, 1.5 or a string, gives
// UINT64_MAX, which each range check in decodeMeshoptPackage refuses.
std::uint64_t number(const nlohmann::json& j, const char* key, std::uint64_t fallback) {
  if (!j.contains(key)) return fallback;
  const auto& v = j[key];
  return v.is_number_unsigned() ? v.get<std::uint64_t>() : UINT64_MAX;
}

bool uses(const nlohmann::json& doc, const char* list) {
  if (!doc.contains(list) || !doc[list].is_array()) return false;
  return std::ranges::find(doc[list], nlohmann::json(kExtension)) != doc[list].end();
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> decodeMeshoptPackage(
    std::span<const std::uint8_t> glb) {
  // The 12-byte file header and the JSON chunk's 8-byte header must be there before their fields
  // are read.
  if (glb.size() < 20) return std::optional<std::vector<std::uint8_t>>{};
  std::size_t jsonLength = u32(glb, 12);
  if (u32(glb, 16) != 0x4E4F534A || jsonLength > glb.size() - 20)
    return std::optional<std::vector<std::uint8_t>>{};  // tinygltf says what is wrong
  auto doc = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength, nullptr,
                                   /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !uses(doc, "extensionsUsed"))
    return std::optional<std::vector<std::uint8_t>>{};
  std::span<const std::uint8_t> bin;
  // The binary chunk starts after the JSON padded to four bytes: a length of 13 counts as 16, so
  // it starts at 36.
  std::size_t binAt = 20 + ((jsonLength + 3) & ~std::size_t(3));
  if (binAt + 8 <= glb.size() && u32(glb, binAt + 4) == 0x004E4942) {
    std::size_t length = u32(glb, binAt);
    // With a length past the end of the file `bin` stays empty, and a view that asks for bytes
    // from it is refused below.
    if (length <= glb.size() - binAt - 8) bin = glb.subspan(binAt + 8, length);
  }
  const Meshopt& mo = meshopt();
  if (!mo.error.empty()) return fail("EXT_meshopt_compression: " + mo.error);
  // The old chunk is kept whole at the front, so views that are not compressed keep their offsets.
  std::vector<std::uint8_t> out(bin.begin(), bin.end());
  auto& views = doc["bufferViews"];
  if (!views.is_array()) return fail("EXT_meshopt_compression: no buffer views");
  for (std::size_t i = 0; i < views.size(); ++i) {
    auto& view = views[i];
    if (!view.is_object() || !view.contains("extensions") ||
        !view["extensions"].contains(kExtension))
      continue;
    std::string where = "buffer view " + std::to_string(i) + ": ";
    const auto& e = view["extensions"][kExtension];
    if (!e.is_object()) return fail(where + "the compression is not described");
    std::uint64_t buffer = number(e, "buffer", UINT64_MAX);
    // Only the offset may be missing; the fallback of the other numbers fails the checks below.
    std::uint64_t offset = number(e, "byteOffset", 0);
    std::uint64_t length = number(e, "byteLength", UINT64_MAX);
    std::uint64_t stride = number(e, "byteStride", UINT64_MAX);
    std::uint64_t count = number(e, "count", UINT64_MAX);
    std::string mode = e.value("mode", std::string());
    std::string filter = e.value("filter", std::string("NONE"));
    if (buffer != 0) return fail(where + "compressed data outside the binary chunk");
    // Subtracting avoids an overflow in offset + length: with 120 bytes, offset 100 and length 30,
    // 30 is more than the 20 left.
    if (offset > bin.size() || length > bin.size() - offset)
      return fail(where + "the compressed data runs past the binary chunk");
    // Zero is refused before it divides, and dividing keeps count * stride from overflowing. A
    // stride of 16 allows 33,554,432 elements.
    if (stride == 0 || stride > 256 || count > kMaxDecoded / stride)
      return fail(where + "the decoded size is out of bounds");
    std::vector<std::uint8_t> decoded(count * stride);
    const unsigned char* src = bin.data() + offset;
    int r = -1;
    if (mode == "ATTRIBUTES") {
      if (stride % 4 != 0)
        return fail(where + "attributes of " + std::to_string(stride) + " bytes");
      r = mo.vertexBuffer(decoded.data(), count, stride, src, length);
      // Filters work in place on the decoded bytes, so they run only after a successful decode.
      // Each is tied to the strides it can handle, and an unknown name or an unfit stride ends in
      // the last branch. A failed decode passes them all and is reported below.
      if (r == 0 && filter == "OCTAHEDRAL" && (stride == 4 || stride == 8))
        mo.filterOct(decoded.data(), count, stride);
      else if (r == 0 && filter == "QUATERNION" && stride == 8)
        mo.filterQuat(decoded.data(), count, stride);
      else if (r == 0 && filter == "EXPONENTIAL" && stride % 4 == 0)
        mo.filterExp(decoded.data(), count, stride);
      else if (r == 0 && filter != "NONE")
        return fail(where + "filter " + filter + " does not fit the data");
    } else if (mode == "TRIANGLES" || mode == "INDICES") {
      if (stride != 2 && stride != 4)
        return fail(where + "indices of " + std::to_string(stride) + " bytes");
      r = mode == "TRIANGLES"
              ? mo.indexBuffer(decoded.data(), count, stride, src, length)
              : mo.indexSequence(decoded.data(), count, stride, src, length);
    } else {
      return fail(where + "unknown compression mode " + mode);
    }
    if (r != 0) return fail(where + "the compressed data does not decode");
    while (out.size() % 4 != 0) out.push_back(0);
    view["buffer"] = 0;
    // Taken after the padding and before the bytes are appended, so it is where they will start.
    view["byteOffset"] = out.size();
    view["byteLength"] = decoded.size();
    // glTF allows a stride on vertex data but not on indices.
    if (mode == "ATTRIBUTES") view["byteStride"] = stride;
    // `e` refers into what is erased here and must not be used afterwards.
    view["extensions"].erase(kExtension);
    out.insert(out.end(), decoded.begin(), decoded.end());
  }
  // Buffers that only stood in for compressed data hold nothing now; a tiny one keeps the
  // indices of the others.
  if (doc.contains("buffers") && doc["buffers"].is_array()) {
    auto& buffers = doc["buffers"];
    for (std::size_t b = 1; b < buffers.size(); ++b) {
      auto& buffer = buffers[b];
      if (buffer.is_object() && !buffer.contains("uri")) {
        buffer["uri"] = "data:application/octet-stream;base64,AAAAAA==";
        buffer["byteLength"] = 4;
      }
    }
    // The first buffer is the binary chunk, which now holds the old bytes and the decoded ones.
    if (!buffers.empty()) buffers[0]["byteLength"] = out.size();
  }
  auto drop = [&](const char* list) {
    if (doc.contains(list) && doc[list].is_array()) {
      auto& l = doc[list];
      l.erase(std::remove(l.begin(), l.end(), nlohmann::json(kExtension)), l.end());
    }
  };
  // The views are plain by now; a name left under the required extensions would make a loader
  // without support refuse the package.
  drop("extensionsUsed");
  drop("extensionsRequired");
  return std::optional<std::vector<std::uint8_t>>(encodeGlb(doc, out));
}

}  // namespace ovrenta
