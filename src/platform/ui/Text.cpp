/*
 * Fills a text from its phrase once at start, and turns its font sizes into screen pixels with the
 * scale of the RectTransform on the same object, or 1 without one.
 */
#include "platform/ui/Text.h"

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiJson.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

float Text::onScreen(float units) const {
  auto* rect = object().getComponent<RectTransform>();
  return units * (rect != nullptr ? rect->canvasScale() : 1.0f);
}

float Text::pixelSize() const {
  return onScreen(fontSize);
}

float Text::minPixelSize() const {
  // 0 stays 0, which means no shrinking.
  return minFontSize > 0 ? onScreen(minFontSize) : 0;
}

void Text::start() {
  if (!phrase.empty()) text = runtime().phrases().text(phrase);
}

void Text::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["color"] = toJson(color);
}

}  // namespace ovrenta
