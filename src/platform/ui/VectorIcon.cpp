/*
 * Writes an icon's state into scene dumps: the colour as four numbers, the icon as its string.
 */
#include "platform/ui/VectorIcon.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void VectorIcon::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
  out["icon"] = icon;
}

}  // namespace ovrenta
