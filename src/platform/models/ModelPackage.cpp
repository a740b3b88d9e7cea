/*
 * Turns a GLB into scene objects. Loading decodes compressed views, parses the bytes and then runs
 * one check over the result, so an unsound package is refused before anything is built. Taking a
 * node by name builds it and the nodes below it, and records which object came of which node,
 * because sounds and the animation clip are attached through that record afterwards. Meshes,
 * deformations and materials are made on first use and cached in the shared Impl, so repeated
 * takes reuse them. Geometry, transforms and keys must all be mirrored by the same rule, or
 * skinned and animated parts come apart.
 */
#include "platform/models/ModelPackage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>

#include "platform/models/TinyGltfHeader.h"

#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"
#include "platform/media/Picture.h"
#include "platform/models/MeshoptPackage.h"
#include "platform/models/ModelSound.h"
#include "platform/scene3d/LegacyAnimation.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/scene3d/SkinnedMesh.h"

namespace ovrenta {

namespace {

// Far beyond any model a phone shows; a package is outside input.
constexpr std::uintmax_t kMaxPackageSize = std::uintmax_t(512) << 20;

// The package's pictures, decoded, by image index. They stay out of the glTF model, whose
// image holds only the size: a texture is handed on as it was decoded, never copied.
using DecodedPictures = std::map<int, std::shared_ptr<const Picture>>;

// Pictures embedded in the package go through our own decoder, which checks every length.
bool decodeImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int,
                 int, const unsigned char* bytes, int size, void* decoded) {
  // Tested before the cast below, where a negative size would become a huge length.
  if (size <= 0) {
    if (err) *err += "empty picture\n";
    return false;
  }
  auto picture = decodePicture({bytes, static_cast<std::size_t>(size)});
  if (!picture) {
    if (err) *err += picture.error().message + "\n";
    return false;
  }
  image->width = picture->width;
  image->height = picture->height;
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  (*static_cast<DecodedPictures*>(decoded))[index] =
      std::make_shared<const Picture>(std::move(*picture));
  return true;
}

// A package stands alone: nothing outside its own bytes is ever read or written.
bool noFileExists(const std::string&, void*) {
  // Answering no for every path makes a lookup of an outside file end before any read is tried.
  return false;
}
std::string noExpand(const std::string& path, void*) {
  return path;
}
bool noRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err) *err += "refused to read " + path + " outside the package\n";
  return false;
}
bool noWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "a package never writes files\n";
  return false;
}

// The bytes of accessor `index` as `width` components of float (or integer indices), after
// checking that every element lies inside its buffer.
struct AccessorView {
  // Points at the first element inside the model's own buffer. The view owns nothing and is good
  // only while the model and its buffers stay unchanged.
  const unsigned char* data = nullptr;
  std::size_t count = 0;
  // Bytes from the start of one element to the start of the next. Interleaved data makes it larger
  // than an element.
  std::size_t stride = 0;
  int componentType = 0;
  int components = 0;
  bool normalized = false;
};

// Gives nothing for an absent accessor (index -1), for one without a buffer view and for a sparse
// one, since none of these can be read straight from a buffer. Callers decide what that means:
// check refuses the package, clip passes over the channel.
std::optional<AccessorView> view(const tinygltf::Model& m, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size()) return std::nullopt;
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= m.bufferViews.size() ||
      a.sparse.isSparse)
    return std::nullopt;
  const auto& bv = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m.buffers.size()) return std::nullopt;
  const auto& buffer = m.buffers[static_cast<std::size_t>(bv.buffer)].data;
  int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  int componentSize =
      tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  if (components <= 0 || componentSize <= 0) return std::nullopt;
  // The bytes one element takes up: three floats make 3 * 4 = 12.
  std::size_t element =
      static_cast<std::size_t>(components) * static_cast<std::size_t>(componentSize);
  // A byteStride of 0 means tightly packed, so the step is then the element itself. A stride
  // smaller than an element would make neighbours overlap and is refused.
  std::size_t stride = bv.byteStride != 0 ? bv.byteStride : element;
  if (stride < element) return std::nullopt;
  std::size_t start = bv.byteOffset + a.byteOffset;
  // Written as a subtraction so that a large length cannot wrap a sum around. The first test has
  // to come first, as it keeps that subtraction from going below zero.
  if (bv.byteOffset > buffer.size() || bv.byteLength > buffer.size() - bv.byteOffset)
    return std::nullopt;
  // An empty accessor skips this, as count - 1 would wrap. Only the last element's own bytes need
  // to be present, not the padding after it: 3 elements of 12 bytes with stride 16 from 0 end at
  // 32 + 12 = 44, not 48.
  if (a.count > 0) {
    std::size_t last = start + stride * (a.count - 1) + element;
    if (start > buffer.size() || last > bv.byteOffset + bv.byteLength || last < start)
      return std::nullopt;
  }
  return AccessorView{buffer.data() + start, a.count,    stride,
                      a.componentType,       components, a.normalized};
}

// Copies the bytes out instead of casting the pointer, because a package's offsets and strides
// need not suit the alignment of T.
template <typename T>
T read(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// One component as a number. Integers are mapped to [0, 1] (or [-1, 1] when signed) where the
// accessor is normalised, as colours and quantised attributes are, and taken as they are
// otherwise.
float component(const AccessorView& v, std::size_t i, int c) {
  const unsigned char* p = v.data + v.stride * i;
  auto scaled = [&](float value, float range) {
    // The signed types have one more step below zero than above, so -128 / 127 comes to about
    // -1.008 and is held at -1. Unsigned values are never touched by the limit.
    return v.normalized ? std::max(value / range, -1.0f) : value;
  };
  switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      // Floats are taken as stored, whatever the normalised flag says.
      return read<float>(p + 4 * c);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return scaled(p[c], 255.0f);
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return scaled(read<std::int8_t>(p + c), 127.0f);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return scaled(read<std::uint16_t>(p + 2 * c), 65535.0f);
    case TINYGLTF_COMPONENT_TYPE_SHORT:
      return scaled(read<std::int16_t>(p + 2 * c), 32767.0f);
    default:
      // Every other type, unsigned int among them, reads as 0 here; whole numbers go through
      // indexAt or integerAt.
      return 0;
  }
}

// Reads one vertex index. Signed and float types give nothing rather than a converted number, and
// check turns that into a refusal of the package.
std::optional<std::uint32_t> indexAt(const AccessorView& v, std::size_t i) {
  const unsigned char* p = v.data + v.stride * i;
  switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t s;
      std::memcpy(&s, p, 2);
      return s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t u;
      std::memcpy(&u, p, 4);
      return u;
    }
    default:
      return std::nullopt;
  }
}

// An integer component (joint numbers), whatever its width.
std::uint32_t integerAt(const AccessorView& v, std::size_t i, int c) {
  // The normalised flag is ignored on purpose of use: joint number 5 has to stay 5, where
  // component could turn it into 5 / 255.
  const unsigned char* p = v.data + v.stride * i;
  switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return p[c];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return read<std::uint16_t>(p + 2 * c);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      return read<std::uint32_t>(p + 4 * c);
    default:
      return 0;
  }
}

// Packages are right-handed with +Y up and the scene is left-handed: everything read from one
// is mirrored across the Y-Z plane (x -> -x) once, as it loads. Front and up stay where they
// were, so a model sits on its target as it was authored; mirrored triangles wind the other
// way, which their corners are swapped back for.
Vec3 mirrored(Vec3 v) {
  // A point at (2, 1, 3) lands at (-2, 1, 3). Directions and morph offsets take the same path,
  // since a difference of two mirrored points is the mirrored difference.
  return {-v.x, v.y, v.z};
}
// A rotation seen in the mirror turns the other way about Y and Z.
Quat mirrored(Quat q) {
  // A turn about X keeps its sense, while one about Y reverses: (0, 0.26, 0, 0.97) becomes (0,
  // -0.26, 0, 0.97).
  return {q.x, -q.y, -q.z, q.w};
}
// S * M * S with S = diag(-1, 1, 1, 1), for a column-major 4 x 4 matrix: the entries of row 0
// and column 0 but the corner change sign.
template <typename T>
void mirrorMatrix(T& m) {
  // Entries 1 to 3 are the rest of column 0, and 4, 8 and 12 the rest of row 0. Entry 0 would be
  // negated twice, so it is left alone. Entry 12 is the x translation, so a shift of 5 becomes -5,
  // in step with the positions.
  constexpr std::array<std::size_t, 6> kSigned{1, 2, 3, 4, 8, 12};
  for (std::size_t k : kSigned) m[k] = -m[k];
}

// The matrix comes in by value because it is mirrored in place; the node's own copy has to stay as
// loaded for the next take. Columns start at 0, 4 and 8, and the translation at 12. The length of
// each column is the scale along its axis, so a second column of (0, 2, 0) gives 2 along Y, and
// the third and second columns, made unit length, give the rotation its forward and up.
void decompose(std::vector<double> m, Object& o) {
  mirrorMatrix(m);
  Vec3 c0{float(m[0]), float(m[1]), float(m[2])};
  Vec3 c1{float(m[4]), float(m[5]), float(m[6])};
  Vec3 c2{float(m[8]), float(m[9]), float(m[10])};
  o.setLocalPosition({float(m[12]), float(m[13]), float(m[14])});
  o.setLocalScale({c0.length(), c1.length(), c2.length()});
  o.setLocalRotation(Quat::lookRotation(c2.normalized(), c1.normalized()));
}

// Refuses -1, which glTF data uses here for "none", so callers that allow an absent reference test
// for it before asking.
template <typename T>
bool inRange(int index, const std::vector<T>& items) {
  return index >= 0 && static_cast<std::size_t>(index) < items.size();
}

// Everything the objects are made of is checked once, when the package loads: a package that
// points outside its data, or at something it does not hold, is refused whole with the place
// named, instead of showing some of it.
Result<void> check(const tinygltf::Model& m, const DecodedPictures& decoded) {
  // Stops at the first fault and returns its place. Child lists and animations are not looked at
  // here, which is why build and clip test those indices themselves.
  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi) {
    const auto& mesh = m.meshes[mi];
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
      const auto& prim = mesh.primitives[pi];
      std::string where = "mesh " + std::to_string(mi) + " primitive " + std::to_string(pi);
      // Positions come first because their count is the measure for every attribute, morph target
      // and index that follows.
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) return fail(where + ": no positions");
      auto positions = view(m, pos->second);
      if (!positions || positions->components != 3)
        return fail(where + ": the positions run past their buffer");
      for (const auto& [name, accessor] : prim.attributes) {
        auto v = view(m, accessor);
        if (!v) return fail(where + ": " + name + " runs past its buffer");
        // The vertex loop in mesh reads all attributes at the same position number, so an
        // attribute with fewer values would be read past its end.
        if (v->count != positions->count)
          return fail(where + ": " + name + " has " + std::to_string(v->count) + " values for " +
                      std::to_string(positions->count) + " positions");
      }
      for (std::size_t t = 0; t < prim.targets.size(); ++t)
        for (const auto& [name, accessor] : prim.targets[t]) {
          auto v = view(m, accessor);
          if (!v || v->count != positions->count)
            return fail(where + ": morph target " + std::to_string(t) + " " + name +
                        " does not match the positions");
        }
      // A negative index accessor means the primitive has none and its vertices are used in order.
      if (prim.indices >= 0) {
        auto idx = view(m, prim.indices);
        if (!idx) return fail(where + ": the indices run past their buffer");
        for (std::size_t i = 0; i < idx->count; ++i) {
          auto v = indexAt(*idx, i);
          if (!v) return fail(where + ": indices are not unsigned integers");
          // With 24 positions the highest index allowed is 23.
          if (*v >= positions->count)
            return fail(where + ": index " + std::to_string(*v) + " is past the " +
                        std::to_string(positions->count) + " vertices");
        }
      }
      // -1 is let through because it stands for the default material, which the material method
      // supplies.
      if (prim.material != -1 && !inRange(prim.material, m.materials))
        return fail(where + ": no material " + std::to_string(prim.material));
    }
  }
  for (std::size_t si = 0; si < m.skins.size(); ++si) {
    const auto& skin = m.skins[si];
    std::string where = "skin " + std::to_string(si);
    for (int joint : skin.joints)
      if (!inRange(joint, m.nodes))
        return fail(where + ": joint " + std::to_string(joint) + " is not a node of the package");
    if (skin.inverseBindMatrices >= 0) {
      auto v = view(m, skin.inverseBindMatrices);
      // A 4 x 4 matrix has 16 components. More matrices than joints are accepted, fewer are not,
      // as each joint needs its own.
      if (!v || v->components != 16 || v->count < skin.joints.size())
        return fail(where + ": the inverse bind matrices do not match the joints");
    }
  }
  for (std::size_t ni = 0; ni < m.nodes.size(); ++ni) {
    const auto& node = m.nodes[ni];
    std::string where = "node " + std::to_string(ni);
    if (node.mesh != -1 && !inRange(node.mesh, m.meshes))
      return fail(where + ": no mesh " + std::to_string(node.mesh));
    if (node.skin != -1 && !inRange(node.skin, m.skins))
      return fail(where + ": no skin " + std::to_string(node.skin));
  }
  for (std::size_t ti = 0; ti < m.textures.size(); ++ti) {
    int source = m.textures[ti].source;
    if (!inRange(source, m.images))
      return fail("texture " + std::to_string(ti) + ": no image " + std::to_string(source));
    // The map has an entry only for an image that decodeImage finished, so an image that is listed
    // but was never decoded is caught here when a texture uses it.
    if (!decoded.contains(source))
      return fail("image " + std::to_string(source) + " does not decode");
  }
  return {};
}

}  // namespace

// The loaded package and what has been made of it so far. The model is not changed after loading;
// the maps below fill up as nodes are taken. Meshes and pictures are handed out as shared
// pointers, so they can outlive this struct.
struct ModelPackage::Impl {
  std::string source;
  std::filesystem::path folder;  // where sound files the package names are; empty: none
  tinygltf::Model model;
  // Keyed by mesh and material: a mesh's primitives of one material are drawn as one.
  std::map<std::pair<int, int>, std::shared_ptr<const Mesh>> meshes;
  // Has the same keys as meshes and is filled in the same call, so an entry in one means an entry
  // in the other.
  std::map<std::pair<int, int>, std::shared_ptr<const MeshDeformation>> deformations;
  // By material index, with the default material kept under -1.
  std::map<int, Material> materials;
  DecodedPictures pictures;  // by image index, as decoded

  // Gives null instead of an error for a texture a material does not name (-1). Two textures of
  // one image get the same picture.
  std::shared_ptr<const Picture> picture(int texture) {
    if (texture < 0 || static_cast<std::size_t>(texture) >= model.textures.size()) return nullptr;
    int source = model.textures[static_cast<std::size_t>(texture)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= model.images.size()) return nullptr;
    auto it = pictures.find(source);
    return it != pictures.end() ? it->second : nullptr;
  }

  // A texture of the package and where it is read; no picture when the texture is missing
  // or did not decode.
  MaterialTexture texture(int index, const tinygltf::ExtensionMap& extensions) {
    MaterialTexture out;
    out.picture = picture(index);
    auto t = extensions.find("KHR_texture_transform");
    if (out.picture && t != extensions.end() && t->second.IsObject()) {
      const auto& v = t->second;
      // Takes a pair only when it is an array of exactly two numbers, and otherwise the whole
      // fallback: a scale of [2] leaves (1, 1), never half of each.
      auto pair = [&](const char* key, Vec2 fallback) {
        if (!v.Has(key) || !v.Get(key).IsArray() || v.Get(key).ArrayLen() != 2) return fallback;
        const auto& a = v.Get(key);
        if (!a.Get(0).IsNumber() || !a.Get(1).IsNumber()) return fallback;
        return Vec2{float(a.Get(0).GetNumberAsDouble()), float(a.Get(1).GetNumberAsDouble())};
      };
      // The fallbacks make the identity, so a transform that gives only a scale neither shifts nor
      // turns the picture.
      out.transform.offset = pair("offset", {0, 0});
      out.transform.scale = pair("scale", {1, 1});
      if (v.Has("rotation") && v.Get("rotation").IsNumber())
        out.transform.rotation = float(v.Get("rotation").GetNumberAsDouble());
    }
    return out;
  }

  // Names the picture by image rather than by texture, as in "car.glb#image2", so textures that
  // share an image share the name. The index is used unchecked: call this only once picture has
  // found something for it.
  std::string textureSource(int texture) const {
    int img = model.textures[static_cast<std::size_t>(texture)].source;
    return source + "#image" + std::to_string(img);
  }

  // The package's material, or glTF's default one (white, fully rough metal) for -1.
  Material material(int index) {
    // Material is returned by value, so a caller can alter its copy without touching the cached
    // one.
    if (auto it = materials.find(index); it != materials.end()) return it->second;
    Material out;
    out.shading = Shading::Lit;
    if (index >= 0 && static_cast<std::size_t>(index) < model.materials.size()) {
      const auto& m = model.materials[static_cast<std::size_t>(index)];
      const auto& pbr = m.pbrMetallicRoughness;
      out.name = m.name;
      // The extension counts by being present; nothing inside it is read.
      if (m.extensions.count("KHR_materials_unlit") != 0) out.shading = Shading::Unshaded;
      const auto& f = pbr.baseColorFactor;
      if (f.size() == 4) out.color = {float(f[0]), float(f[1]), float(f[2]), float(f[3])};
      out.transparent = m.alphaMode == "BLEND";
      // The cutoff is carried over only for MASK. In the other modes the package's value has no
      // bearing and the Material keeps its own default.
      if (m.alphaMode == "MASK") out.alphaCutoff = float(m.alphaCutoff);
      out.doubleSided = m.doubleSided;
      out.metallic = float(pbr.metallicFactor);
      out.roughness = float(pbr.roughnessFactor);
      auto base = texture(pbr.baseColorTexture.index, pbr.baseColorTexture.extensions);
      // The name and transform are set only along with a picture. The test also guarantees the
      // valid texture index textureSource needs.
      if (base.picture) {
        out.setMainTexture(std::move(base.picture), textureSource(pbr.baseColorTexture.index));
        out.mainTransform = base.transform;
      }
      out.metallicRoughness =
          texture(pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.extensions);
      out.normal = texture(m.normalTexture.index, m.normalTexture.extensions);
      out.normalScale = float(m.normalTexture.scale);
      out.occlusion = texture(m.occlusionTexture.index, m.occlusionTexture.extensions);
      out.occlusionStrength = float(m.occlusionTexture.strength);
      out.emissiveTexture = texture(m.emissiveTexture.index, m.emissiveTexture.extensions);
      // A plain multiplier for the emissive colour, 1 when the extension is absent or not a
      // number. A factor of (1, 0.5, 0) with strength 4 gives (4, 2, 0), so the result may pass 1.
      float strength = 1;
      if (auto e = m.extensions.find("KHR_materials_emissive_strength");
          e != m.extensions.end() && e->second.Has("emissiveStrength") &&
          e->second.Get("emissiveStrength").IsNumber())
        strength = float(e->second.Get("emissiveStrength").GetNumberAsDouble());
      const auto& e = m.emissiveFactor;
      if (e.size() == 3) out.emissive = Vec3{float(e[0]), float(e[1]), float(e[2])} * strength;
    }
    materials[index] = out;
    return out;
  }

  // The materials of a mesh's primitives, each once, in the order they first come.
  std::vector<int> partMaterials(int index) const {
    // Primitives with materials 2, 0, 2 give {2, 0}. The order matters to build, where the first
    // entry is drawn by the node itself and the place of the others goes into their object names.
    std::vector<int> out;
    for (const auto& prim : model.meshes[static_cast<std::size_t>(index)].primitives)
      if (std::find(out.begin(), out.end(), prim.material) == out.end())
        out.push_back(prim.material);
    return out;
  }

  // Every triangle primitive of the mesh drawn with `materialIndex`, in one.
  std::shared_ptr<const Mesh> mesh(int index, int materialIndex) {
    const auto& gm = model.meshes[static_cast<std::size_t>(index)];
    auto key = std::pair(index, materialIndex);
    // Two nodes that use the same mesh, or two takes of one node, get the same Mesh.
    if (auto it = meshes.find(key); it != meshes.end()) return it->second;
    auto out = std::make_shared<Mesh>();
    out->name = gm.name;
    auto bends = std::make_shared<MeshDeformation>();
    // The mesh's first primitive sets the number of morph targets, even if it has another
    // material, so every part of the mesh answers to the same list of weights. A primitive with
    // fewer targets gets zero offsets for the rest.
    std::size_t targetCount = gm.primitives.empty() ? 0 : gm.primitives.front().targets.size();
    bends->targets.resize(targetCount);
    for (const auto& prim : gm.primitives) {
      if (prim.material != materialIndex) continue;
      // An unset mode (-1) is taken as triangles. Points, lines, strips and fans are left out,
      // because the index handling below works in threes.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
      auto pos = prim.attributes.find("POSITION");
      if (pos == prim.attributes.end()) continue;
      auto pv = view(model, pos->second);
      if (!pv || pv->components != 3) continue;
      // Where this primitive's vertices will start in the joined mesh, so it must be taken before
      // any are added. After a first primitive of 24 vertices, index 5 of the second becomes 29.
      std::uint32_t base = static_cast<std::uint32_t>(out->positions.size());
      // An attribute that does not match the positions is left out.
      auto attribute = [&](const char* name, std::initializer_list<int> widths) {
        std::optional<AccessorView> v;
        if (auto t = prim.attributes.find(name); t != prim.attributes.end()) {
          v = view(model, t->second);
          if (v && (v->count != pv->count ||
                    std::find(widths.begin(), widths.end(), v->components) == widths.end()))
            v.reset();
        }
        return v;
      };
      auto uv = attribute("TEXCOORD_0", {2});
      auto normal = attribute("NORMAL", {3});
      auto colour = attribute("COLOR_0", {3, 4});
      auto joints = attribute("JOINTS_0", {4});
      auto weights = attribute("WEIGHTS_0", {4});
      std::vector<std::optional<AccessorView>> targets;
      for (std::size_t t = 0; t < targetCount; ++t) {
        std::optional<AccessorView> v;
        if (t < prim.targets.size()) {
          if (auto p = prim.targets[t].find("POSITION"); p != prim.targets[t].end()) {
            v = view(model, p->second);
            // A target that does not fit is dropped by itself; its vertices get zero offsets below
            // and the primitive is still drawn.
            if (v && (v->count != pv->count || v->components != 3)) v.reset();
          }
        }
        targets.push_back(v);
      }
      // Whatever can reject the primitive is settled before the vertex loop, so a primitive that
      // is skipped leaves no stray vertices behind.
      std::optional<AccessorView> idx;
      if (prim.indices >= 0) {
        idx = view(model, prim.indices);
        if (!idx) continue;
      }
      std::vector<std::uint32_t> indices;
      bool ok = true;
      if (idx) {
        for (std::size_t i = 0; i < idx->count && ok; ++i) {
          auto v = indexAt(*idx, i);
          ok = v.has_value() && *v < pv->count;
          if (ok) indices.push_back(base + *v);
        }
      } else {
        for (std::size_t i = 0; i < pv->count; ++i)
          indices.push_back(base + static_cast<std::uint32_t>(i));
      }
      if (!ok) continue;
      // A leftover of one or two indices makes no triangle and is cut: 8 become 6. The swap below
      // reads i + 2 and relies on this.
      indices.resize(indices.size() - indices.size() % 3);
      // Mirroring turns each triangle inside out, so (0, 1, 2) is stored as (0, 2, 1) to face the
      // same way as before.
      for (std::size_t i = 0; i < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
      // Each attribute is kept only when every primitive so far had it.
      bool normalsSoFar = out->normals.size() == out->positions.size();
      // Equal sizes mean that no earlier primitive lacked colours; both are 0 at the start, which
      // counts as equal. This has to be asked before the loop below adds positions.
      bool coloursSoFar = out->colors.size() == out->positions.size();
      // Leaves normals either empty or one to a position. Once vertices are in without normals the
      // sizes no longer match, so a later primitive cannot start a list that would be out of step.
      if (!normal || !normalsSoFar) out->normals.clear();
      if (!colour || !coloursSoFar) out->colors.clear();
      for (std::size_t i = 0; i < pv->count; ++i) {
        out->positions.push_back(
            mirrored(Vec3{component(*pv, i, 0), component(*pv, i, 1), component(*pv, i, 2)}));
        // Packages count v from a picture's top row, meshes from its bottom row.
        out->uvs.push_back(uv ? Vec2{component(*uv, i, 0), 1 - component(*uv, i, 1)} : Vec2{});
        if (normal && normalsSoFar)
          out->normals.push_back(mirrored(
              Vec3{component(*normal, i, 0), component(*normal, i, 1), component(*normal, i, 2)}
                  .normalized()));
        // Colours without alpha are taken as opaque.
        if (colour && coloursSoFar)
          out->colors.push_back({component(*colour, i, 0), component(*colour, i, 1),
                                 component(*colour, i, 2),
                                 colour->components == 4 ? component(*colour, i, 3) : 1.0f});
        // Stays all zero unless both joints and weights are there. An entry is still added for
        // each vertex, which keeps the deformation lists in step with the positions.
        std::array<std::uint16_t, 4> j{};
        std::array<float, 4> w{};
        if (joints && weights) {
          for (int k = 0; k < 4; ++k) {
            j[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(integerAt(*joints, i, k));
            w[static_cast<std::size_t>(k)] = component(*weights, i, k);
          }
        }
        bends->joints.push_back(j);
        bends->weights.push_back(w);
        // Each target gets one offset a vertex, zero where this primitive has none, so targets
        // stay as long as the positions across all joined primitives.
        for (std::size_t t = 0; t < targetCount; ++t) {
          const auto& v = targets[t];
          bends->targets[t].push_back(
              v ? mirrored(Vec3{component(*v, i, 0), component(*v, i, 1), component(*v, i, 2)})
                : Vec3{});
        }
      }
      out->indices.insert(out->indices.end(), indices.begin(), indices.end());
    }
    // Stored even when no primitive qualified, so an empty mesh is not worked out again. Both maps
    // are set here together, and bend depends on that.
    meshes[key] = out;
    deformations[key] = std::move(bends);
    return out;
  }

  // An unnamed node 7 becomes "node7". Objects, skin joints and animation channels all get their
  // names from here, which is what lets them be matched by name. The contains and take methods
  // compare the package's own names instead, so a made-up name does not find a node there.
  std::string nodeName(int index) const {
    const auto& name = model.nodes[static_cast<std::size_t>(index)].name;
    return name.empty() ? "node" + std::to_string(index) : name;
  }

  // A node whose mesh has morph targets or that names a skin bends it as its clip plays.
  void bend(const tinygltf::Node& node, int materialIndex, Object& o) {
    const auto& gm = model.meshes[static_cast<std::size_t>(node.mesh)];
    // Asks the first primitive, as mesh does when it sizes the target lists.
    bool morphs = !gm.primitives.empty() && !gm.primitives.front().targets.empty();
    bool skinned = node.skin >= 0 && static_cast<std::size_t>(node.skin) < model.skins.size();
    if (!morphs && !skinned) return;
    auto skin = std::make_unique<SkinnedMesh>();
    // Both lookups expect mesh to have run for this pair already; otherwise the brackets would
    // insert a null entry and hand that out.
    skin->bindPose = meshes[{node.mesh, materialIndex}];
    skin->deformation = deformations[{node.mesh, materialIndex}];
    // Weights on the node take the place of the mesh's defaults as a whole; the two lists are not
    // blended.
    const auto& w = !node.weights.empty() ? node.weights : gm.weights;
    for (double v : w) skin->weights.push_back(float(v));
    if (skinned) {
      const auto& s = model.skins[static_cast<std::size_t>(node.skin)];
      for (int joint : s.joints) skin->joints.push_back(nodeName(joint));
      // A skin without inverse bind matrices leaves the list empty.
      if (auto ibm = view(model, s.inverseBindMatrices)) {
        for (std::size_t i = 0; i < ibm->count; ++i) {
          std::array<float, 16> m{};
          for (int k = 0; k < 16; ++k) m[static_cast<std::size_t>(k)] = component(*ibm, i, k);
          // Mirrored just like the node transforms. As (S * A * S) * (S * B * S) = S * A * B * S,
          // joint and bind matrices still multiply to the mirrored result; leaving one side
          // unmirrored would distort the skin.
          mirrorMatrix(m);
          skin->inverseBind.push_back(m);
        }
      }
    }
    o.addComponent(std::move(skin), "SkinnedMesh");
  }

  // Makes the object for one node, then those of its children, depth first. Every node built goes
  // into `made`, which guards against building twice and later leads sounds and clip to the
  // objects.
  Object& build(int index, Scene& scene, Object* parent, std::map<int, Object*>& made, int depth) {
    const auto& node = model.nodes[static_cast<std::size_t>(index)];
    Object& o = scene.createObject(nodeName(index), parent);
    // Recorded before the children are visited, so that a child list leading back to this node
    // finds it already built.
    made[index] = &o;
    // A full matrix replaces the separate translation, rotation and scale. Any of those that is
    // absent leaves the new object's own default.
    if (node.matrix.size() == 16) {
      decompose(node.matrix, o);
    } else {
      if (node.translation.size() == 3)
        o.setLocalPosition(mirrored(
            Vec3{float(node.translation[0]), float(node.translation[1]), float(node.translation[2])}));
      if (node.rotation.size() == 4)
        o.setLocalRotation(mirrored(Quat{float(node.rotation[0]), float(node.rotation[1]),
                                         float(node.rotation[2]), float(node.rotation[3])}));
      // Sizes along the axes are the same in the mirror, so the scale is taken over unchanged.
      if (node.scale.size() == 3)
        o.setLocalScale({float(node.scale[0]), float(node.scale[1]), float(node.scale[2])});
    }
    if (node.mesh >= 0) {
      // The first material's part is drawn by the node itself, each other one by an object of
      // its own below it, named after the node and the part's number.
      auto parts = partMaterials(node.mesh);
      for (std::size_t k = 0; k < parts.size(); ++k) {
        // For a node "wheel" with three materials the drawers are "wheel", "wheel#1" and
        // "wheel#2". The extra ones are children, so they move with the node, and they are not
        // entered in `made`, as no node of the package stands for them.
        Object& drawer = k == 0 ? o : scene.createObject(o.name() + "#" + std::to_string(k), &o);
        auto renderer = std::make_unique<MeshRenderer>();
        // Has to come before bend, which picks up the mesh and deformation this call leaves in the
        // maps.
        renderer->mesh = mesh(node.mesh, parts[k]);
        renderer->material = material(parts[k]);
        drawer.addComponent(std::move(renderer), "MeshRenderer");
        bend(node, parts[k], drawer);
      }
    }
    // A node listed under two parents, or a cycle, is built once; deep trees stop at a limit.
    for (int child : node.children) {
      // The child index is tested here because check does not cover it. The root has depth 0, so
      // the deepest node that can be built is at 257.
      if (child < 0 || static_cast<std::size_t>(child) >= model.nodes.size() ||
          made.count(child) != 0 || depth > 256)
        continue;
      build(child, scene, &o, made, depth + 1);
    }
    return o;
  }

  // Turns the package's first animation into a clip for the objects of one take. Channels for
  // nodes outside that take, and channels that cannot be read, are passed over one by one, so the
  // clip may come back with no channels; null means the package has no animation.
  std::shared_ptr<const AnimationClip> clip(const std::map<int, Object*>& made) {
    if (model.animations.empty()) return nullptr;
    const auto& anim = model.animations.front();
    auto out = std::make_shared<AnimationClip>();
    out->name = anim.name.empty() ? "animation0" : anim.name;
    for (const auto& ch : anim.channels) {
      auto node = made.find(ch.target_node);
      if (node == made.end()) continue;
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= anim.samplers.size()) continue;
      const auto& sampler = anim.samplers[static_cast<std::size_t>(ch.sampler)];
      // Cubic spline samplers store two tangents beside each value, three entries a key, while the
      // reading below takes one entry a key.
      if (sampler.interpolation == "CUBICSPLINE") continue;
      AnimationChannel c;
      // The object's name, so an unnamed node is addressed by the same made-up name its object
      // carries.
      c.node = node->second->name();
      std::size_t width = 3;
      if (ch.target_path == "translation") {
        c.property = AnimationChannel::Property::Translation;
      } else if (ch.target_path == "rotation") {
        c.property = AnimationChannel::Property::Rotation;
        width = 4;
      } else if (ch.target_path == "scale") {
        c.property = AnimationChannel::Property::Scale;
      } else if (ch.target_path == "weights") {
        c.property = AnimationChannel::Property::Weights;
      } else {
        continue;
      }
      auto in = view(model, sampler.input);
      auto outv = view(model, sampler.output);
      // Key times must be single floats. Refusing an empty input also keeps the remainder by
      // in->count below from dividing by zero.
      if (!in || !outv || in->components != 1 ||
          in->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || in->count == 0)
        continue;
      if (c.property == AnimationChannel::Property::Weights) {
        // One scalar a morph target a key.
        if (outv->components != 1 || outv->count % in->count != 0) continue;
        for (std::size_t i = 0; i < in->count; ++i) c.times.push_back(component(*in, i, 0));
        for (std::size_t i = 0; i < outv->count; ++i) c.values.push_back(component(*outv, i, 0));
        // The clip lasts as long as the channel whose final key is latest.
        if (!c.times.empty()) out->length = std::max(out->length, c.times.back());
        out->channels.push_back(std::move(c));
        continue;
      }
      // Extra output values are tolerated and ignored, but there must be at least one for each
      // key.
      if (static_cast<std::size_t>(outv->components) != width || outv->count < in->count) continue;
      // Translations and rotations are mirrored as the nodes are; scales are not.
      std::array<float, 4> sign{1, 1, 1, 1};
      // These signs repeat what the mirrored functions do to a position and a rotation. Change
      // them together, or a node would jump to the other side as soon as its clip plays.
      if (c.property == AnimationChannel::Property::Translation) sign = {-1, 1, 1, 1};
      if (c.property == AnimationChannel::Property::Rotation) sign = {1, -1, -1, 1};
      for (std::size_t i = 0; i < in->count; ++i) {
        c.times.push_back(component(*in, i, 0));
        for (std::size_t k = 0; k < width; ++k)
          c.values.push_back(sign[k] * component(*outv, i, static_cast<int>(k)));
      }
      if (!c.times.empty()) out->length = std::max(out->length, c.times.back());
      out->channels.push_back(std::move(c));
    }
    return out;
  }
};

// The special members are defaulted here, after Impl, because destroying one through its owner
// needs the complete type. A default-made package holds no Impl and behaves like a released one.
ModelPackage::ModelPackage() = default;
ModelPackage::~ModelPackage() = default;
ModelPackage::ModelPackage(ModelPackage&&) noexcept = default;
ModelPackage& ModelPackage::operator=(ModelPackage&&) noexcept = default;

Result<ModelPackage> ModelPackage::load(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail(file.string() + ": cannot read: " + ec.message());
  // Comes before the buffer is allocated, so the size on disk cannot ask for unlimited memory.
  if (size > kMaxPackageSize) return fail(file.string() + ": too large for a model package");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that turns out shorter than its reported size fails here instead of being parsed with
  // zeros at its end.
  if (!in || in.gcount() != static_cast<std::streamsize>(size))
    return fail(file.string() + ": cannot read");
  auto package = loadMemory(bytes, file.string());
  // Set only for packages that come from a file. One loaded from memory keeps an empty folder and
  // so names no sound files.
  if (package) package->impl_->folder = file.parent_path();
  return package;
}

Result<ModelPackage> ModelPackage::loadMemory(std::span<const std::uint8_t> bytes,
                                              const std::string& source) {
  // Twelve bytes are the GLB header; the length is tested first so that the comparison has four
  // bytes to read.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "glTF", 4) != 0)
    return fail(source + ": not a GLB model package");
  // The parser takes the length as an unsigned int, and a larger one would be cut short in the
  // cast below.
  if (bytes.size() > 0xffffffffu) return fail(source + ": too large for a model package");
  // Compressed geometry is decoded first, into a plain package of the same shape.
  auto decompressed = decodeMeshoptPackage(bytes);
  if (!decompressed) return fail(source + ": " + decompressed.error().message);
  // From here `bytes` looks into the vector held by `decompressed`, which therefore has to live
  // until parsing is done. Without compression the caller's bytes are used as they are.
  if (*decompressed) bytes = **decompressed;
  auto impl = std::make_unique<Impl>();
  impl->source = source;
  tinygltf::TinyGLTF loader;
  // The map is passed by address and filled during the parse. It sits in the heap-allocated Impl,
  // so handing the Impl on to the package does not move it.
  loader.SetImageLoader(decodeImage, &impl->pictures);
  loader.SetFsCallbacks({noFileExists, noExpand, noRead, noWrite, nullptr});
  std::string err, warn;
  bool ok = loader.LoadBinaryFromMemory(&impl->model, &err, &warn, bytes.data(),
                                        static_cast<unsigned int>(bytes.size()), "");
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return fail(source + ": " + (err.empty() ? std::string("does not parse") : err));
  }
  // Runs after the parse, when the model and the picture map are both complete, and before any
  // package exists that a node could be taken from.
  if (auto checked = check(impl->model, impl->pictures); !checked)
    return fail(source + ": " + checked.error().message);
  ModelPackage package;
  package.impl_ = std::move(impl);
  return package;
}

bool ModelPackage::contains(std::string_view nodeName) const {
  if (!impl_) return false;
  for (const auto& n : impl_->model.nodes)
    if (n.name == nodeName) return true;
  return false;
}

// Builds the first node of that name, in the package's order, under `parent`. Gives null when no
// node has the name or the package was released. Each call makes new objects, while meshes and
// materials come from the caches.
Object* ModelPackage::take(std::string_view nodeName, Scene& scene, Object* parent) {
  if (!impl_) return nullptr;
  const auto& nodes = impl_->model.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].name != nodeName) continue;
    // Fresh for each take, so a node built by an earlier call does not count as built in this one.
    std::map<int, Object*> made;
    Object& root = impl_->build(static_cast<int>(i), scene, parent, made, 0);
    ModelSounds sounds(impl_->model, impl_->source, impl_->folder);
    // Sounds and clip come after build because both need the finished record of nodes and objects.
    for (const auto& [index, object] : made)
      sounds.attach(nodes[static_cast<std::size_t>(index)], *object);
    sounds.attachScene(static_cast<int>(i), root);
    // A clip with no usable channel adds no component. Otherwise it goes on the root, and its
    // channels name the objects they move.
    if (auto clip = impl_->clip(made); clip && !clip->channels.empty()) {
      auto animation = std::make_unique<LegacyAnimation>();
      animation->clip = std::move(clip);
      root.addComponent(std::move(animation), "Animation");
    }
    return &root;
  }
  return nullptr;
}

void ModelPackage::release() {
  // Drops the parsed model and the caches. Whoever still holds a shared mesh or picture keeps it
  // alive, but from now on contains gives false and take gives null.
  impl_.reset();
}

bool ModelPackage::released() const {
  return impl_ == nullptr;
}

}  // namespace ovrenta
