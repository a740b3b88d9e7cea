#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

// How a surface is drawn: a colour, a main texture and whether it blends with what is behind.
// A renderer holds its own copy, so changing one instance's texture leaves the others alone.
struct Material {
  std::string name;
  Color color{1, 1, 1, 1};
  std::shared_ptr<const Picture> mainTexture;
  std::string mainTextureSource;  // where the picture came from, for dumps
  bool transparent = false;
  // A surface fed pictures from elsewhere (a video's frames) is not drawn before the first one
  // comes: a blank quad would flash, or fight with other content on the same spot.
  bool waitsForTexture = false;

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
