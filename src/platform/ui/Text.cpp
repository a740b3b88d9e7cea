#include "platform/ui/Text.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

float Text::pixelSize() const {
  auto* rect = object().getComponent<RectTransform>();
  return fontSize * (rect != nullptr ? rect->canvasScale() : 1.0f);
}

float Text::minPixelSize() const {
  if (minFontSize <= 0) return 0;
  auto* rect = object().getComponent<RectTransform>();
  return minFontSize * (rect != nullptr ? rect->canvasScale() : 1.0f);
}

void Text::start() {
  if (!phrase.empty()) text = runtime().phrases().text(phrase);
}

void Text::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["color"] = toJson(color);
}

}  // namespace ovrenta
