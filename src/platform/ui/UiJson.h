#pragma once

// JSON forms of the UI model's values, for scene dumps.

#include <nlohmann/json.hpp>

#include "platform/engine/Math.h"

namespace ovrenta {

inline nlohmann::json toJson(Vec2 v) {
  return nlohmann::json::array({v.x, v.y});
}
inline nlohmann::json toJson(Color c) {
  return nlohmann::json::array({c.r, c.g, c.b, c.a});
}
inline nlohmann::json toJson(Rect r) {
  return nlohmann::json::array({r.x, r.y, r.width, r.height});
}

}  // namespace ovrenta
