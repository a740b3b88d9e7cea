#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"

namespace ovrenta {

enum class AspectMode {
  None,
  WidthControlsHeight,
  HeightControlsWidth,
  FitInParent,
  EnvelopeParent
};

// Keeps the object's rectangle at a width-to-height ratio.
class AspectRatioFitter : public Component {
 public:
  float aspectRatio = 1;
  std::string aspectMode = "FitInParent";
  AspectMode mode() const;
  void apply();
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
