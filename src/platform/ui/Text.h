#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class Text : public Component {
 public:
  std::string text;
  float fontSize = 32;
  // Above 0: a text too long for its box at fontSize is drawn smaller, as large as fits, down to
  // this size (a name from the catalogue of any length); at it, whatever does not fit is cut.
  float minFontSize = 0;
  Color color{0, 0, 0, 1};
  bool raycastTarget = false;
  // A phrase name: when set, the text is the phrase's, in the app's language, from the start.
  std::string phrase;
  // Drawn behind the text while there is text, so a message stays readable over any panel.
  Color backdrop{0, 0, 0, 0};
  // The font size on the screen: fontSize in UI units times the canvas's scale.
  float pixelSize() const;
  float minPixelSize() const;
  void start() override;
  void dump(nlohmann::json& out) const override;

 private:
  // UI units as pixels on the screen, by the canvas's scale.
  float onScreen(float units) const;
};

}  // namespace ovrenta
