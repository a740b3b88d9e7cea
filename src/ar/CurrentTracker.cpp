/*
 * Dumps the current target by name, or as JSON null when there is none.
 */
#include "ar/CurrentTracker.h"

#include <nlohmann/json.hpp>

#include "platform/arsession/ArTrackable.h"

namespace ovrenta {

void CurrentTracker::dump(nlohmann::json& out) const {
  out["currentTarget"] =
      currentTarget != nullptr ? nlohmann::json(currentTarget->targetName()) : nlohmann::json();
}

}  // namespace ovrenta
