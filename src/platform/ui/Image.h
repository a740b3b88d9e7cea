#pragma once

#include <nlohmann/json_fwd.hpp>
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

// A plain coloured panel (backgrounds, overlays that catch taps).
class Image : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
