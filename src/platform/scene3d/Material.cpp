/*
 * Turns materials into JSON for dumps and reads layout JSON into new ones. Reading covers only the
 * name, the colour and two flags; a texture comes separately through setMainTexture, which keeps
 * the picture and its source text in step for dump.
 */
#include "platform/scene3d/Material.h"

#include <nlohmann/json.hpp>

namespace ovrenta {

// A null picture clears the source text as well, whatever the caller passed.
void Material::setMainTexture(std::shared_ptr<const Picture> picture, std::string source) {
  mainTexture = std::move(picture);
  mainTextureSource = mainTexture ? std::move(source) : std::string();
}

void Material::dump(nlohmann::json& out) const {
  out["name"] = name;
  out["color"] = {color.r, color.g, color.b, color.a};
  out["transparent"] = transparent;
  out["waitsForTexture"] = waitsForTexture;
  if (mainTexture) {
    out["mainTexture"] = {{"source", mainTextureSource},
                          {"width", mainTexture->width},
                          {"height", mainTexture->height}};
  } else {
    out["mainTexture"] = nullptr;
  }
}

// Absent keys keep Material's defaults, so {} gives an opaque white, unlit material. A key that is
// present must have the right type: "name": null fails. Unknown keys are ignored.
Result<Material> Material::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) return fail("a material is an object with name, color and transparent");
  Material m;
  if (j.contains("name")) {
    if (!j["name"].is_string()) return fail("material name: expected a text");
    m.name = j["name"].get<std::string>();
  }
  if (j.contains("color")) {
    auto c = detail::fromJson<Color>(j["color"], {});
    if (!c) return fail("material color: " + c.error().message);
    m.color = *c;
  }
  if (j.contains("transparent")) {
    if (!j["transparent"].is_boolean()) return fail("material transparent: expected true or false");
    m.transparent = j["transparent"].get<bool>();
  }
  if (j.contains("waitsForTexture")) {
    if (!j["waitsForTexture"].is_boolean())
      return fail("material waitsForTexture: expected true or false");
    m.waitsForTexture = j["waitsForTexture"].get<bool>();
  }
  return m;
}

void MaterialAsset::dump(nlohmann::json& out) const {
  material.dump(out);
}

}  // namespace ovrenta
