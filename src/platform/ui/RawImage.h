#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

// Shows a decoded picture.
class RawImage : public Component {
 public:
  std::shared_ptr<const Picture> texture;
  std::string textureSource;  // where the picture came from, for dumps
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  // Shown in `color` while there is no picture: a vector icon's name (see VectorIcon).
  std::string icon;
  // The picture keeps its aspect ratio: fitted inside the rectangle, centred, the rest of the
  // rectangle left to what is under it (letterboxed).
  bool preserveAspect = false;
  // The picture's colours are already multiplied by its alpha (a video's frames with alpha):
  // blended as such, so its soft edges do not darken what is under them. A new picture from
  // setTexture is taken as straight until its giver says otherwise.
  bool premultiplied = false;
  void setTexture(std::shared_ptr<const Picture> picture, std::string source);
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
