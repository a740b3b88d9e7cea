#include "platform/ui/Canvas.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

void Canvas::dump(nlohmann::json& out) const {
  out["sortingOrder"] = sortingOrder;
}

}  // namespace ovrenta
