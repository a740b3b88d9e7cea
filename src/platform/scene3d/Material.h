#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

// Where a texture is read: texture coordinates are scaled, turned (radians, counter-clockwise)
// and then moved by the offset, as a model package's texture transform says.
struct UvTransform {
  Vec2 offset{0, 0};
  float rotation = 0;
  Vec2 scale{1, 1};

  bool identity() const {
    return offset.x == 0 && offset.y == 0 && rotation == 0 && scale.x == 1 && scale.y == 1;
  }
};

// A texture of a lit material and how it is read.
struct MaterialTexture {
  std::shared_ptr<const Picture> picture;
  UvTransform transform;
};

enum class Shading {
  // The colour times the main texture, as it is: pictures, videos and layout materials.
  Unlit,
  // Metallic-roughness shading under the scene's light: 3D models.
  Lit,
  // A model's unlit material: its base colour in linear light, like a lit one's, with no light.
  Unshaded,
};

// How a surface is drawn: a colour, a main texture and whether it blends with what is behind.
// A renderer holds its own copy, so changing one instance's texture leaves the others alone.
// Colours of lit materials are linear; their colour and emissive pictures are sRGB.
struct Material {
  std::string name;
  Color color{1, 1, 1, 1};
  std::shared_ptr<const Picture> mainTexture;
  std::string mainTextureSource;  // where the picture came from, for dumps
  bool transparent = false;
  // A surface fed pictures from elsewhere (a video's frames) is not drawn before the first one
  // comes: a blank quad would flash, or fight with other content on the same spot.
  bool waitsForTexture = false;
  // The main texture's colours are already multiplied by its alpha (alpha video frames), so
  // filtering at the edge of a clear area darkens nothing.
  bool premultiplied = false;

  Shading shading = Shading::Unlit;
  // Lit and unshaded materials only. The main texture is the base colour; `mainTransform` places
  // it.
  UvTransform mainTransform;
  float metallic = 1;
  float roughness = 1;
  MaterialTexture metallicRoughness;  // roughness in green, metallic in blue
  MaterialTexture normal;
  float normalScale = 1;
  MaterialTexture occlusion;  // in red
  float occlusionStrength = 1;
  Vec3 emissive{0, 0, 0};  // linear, strength included
  MaterialTexture emissiveTexture;
  // Set: a cut-out surface, where fragments whose alpha is below the cutoff are not drawn.
  std::optional<float> alphaCutoff;
  // Both sides of each triangle are drawn (and lit); otherwise only the front.
  bool doubleSided = false;

  void setMainTexture(std::shared_ptr<const Picture> picture, std::string source);
  void dump(nlohmann::json& out) const;
  // { "name": "...", "color": [r, g, b, a], "transparent": true, "waitsForTexture": true }
  static Result<Material> fromJson(const nlohmann::json& j);
};

// A material that layouts declare once and code hands to renderers.
class MaterialAsset : public Component {
 public:
  Material material;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
