/*
 * Writes the panel's colour to the dump; drawing and tap handling are not done here.
 */
#include "platform/ui/Image.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Image::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
}

}  // namespace ovrenta
