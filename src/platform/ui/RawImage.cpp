/*
 * Swaps the picture together with the facts that describe it, and reports them in the dump.
 */
#include "platform/ui/RawImage.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void RawImage::setTexture(std::shared_ptr<const Picture> picture, std::string source) {
  texture = std::move(picture);
  // Reset on each change, so a caller with premultiplied colours must set the flag after this
  // call.
  premultiplied = false;
  // Without a picture the source is cleared too, so no old name lingers.
  textureSource = texture ? std::move(source) : std::string();
}

void RawImage::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
  if (texture) {
    out["texture"] = {
        {"source", textureSource}, {"width", texture->width}, {"height", texture->height}};
  } else {
    out["texture"] = nullptr;
  }
  if (!icon.empty()) out["icon"] = icon;
}

}  // namespace ovrenta
