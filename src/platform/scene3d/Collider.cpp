/*
 * Writes the box's centre and size to JSON as x, y, z arrays.
 */
#include "platform/scene3d/Collider.h"

#include <nlohmann/json.hpp>

namespace ovrenta {

void Collider::dump(nlohmann::json& out) const {
  out["center"] = {center.x, center.y, center.z};
  out["size"] = {size.x, size.y, size.z};
}

}  // namespace ovrenta
