/*
 * Works out how many screen pixels a UI unit takes by blending the width and height ratios as
 * logarithms.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/ui/UiJson.h"

namespace ovrenta {

float Canvas::scaleFactor(Vec2 screen) const {
  // Written as a negated test so that NaN also ends in a scale of 1.
  if (!(referenceResolution.x > 0 && referenceResolution.y > 0)) return 1;
  if (!(screen.x > 0 && screen.y > 0)) return 1;
  float match = std::isfinite(matchWidthOrHeight) ? std::clamp(matchWidthOrHeight, 0.0f, 1.0f) : 0;
  float byWidth = std::log2(screen.x / referenceResolution.x);
  float byHeight = std::log2(screen.y / referenceResolution.y);
  // Ratios 2 and 1 with match 0.5 blend to 2^0.5, about 1.41.
  return std::exp2(byWidth + (byHeight - byWidth) * match);
}

void Canvas::dump(nlohmann::json& out) const {
  out["sortingOrder"] = sortingOrder;
  if (referenceResolution.x > 0 && referenceResolution.y > 0) {
    out["referenceResolution"] = toJson(referenceResolution);
    out["matchWidthOrHeight"] = matchWidthOrHeight;
  }
}

}  // namespace ovrenta
