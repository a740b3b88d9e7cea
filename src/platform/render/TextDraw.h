#pragma once

#include <functional>
#include <string>

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

enum class TextCaret { None, BeforeText, AfterText };

// One piece of UI text as the renderer asks for it: the text in its box (whole pixels) at a
// font size in pixels and a colour. The picture that comes back is stretched over the box, so
// it should be the box's size; the colour is in its pixels (the renderer does not tint it).
struct TextDraw {
  std::string text;
  int width = 0;
  int height = 0;
  float pixelSize = 0;
  Color color;
  // One line that, when wider than the box, shows its end (where typing goes), as an input
  // field's text does; otherwise lines wrap and centre in the box.
  bool oneLineShowingEnd = false;
  // A one-line text in a field that has the typing shows where the typing goes: a bar after
  // the text, or before it when the text is the field's placeholder, in `caretColor`.
  TextCaret caret = TextCaret::None;
  Color caretColor{0, 0, 0, 1};
  // Above 0, for wrapped text: the smallest size it may be drawn at to fit the box, when it does
  // not fit at pixelSize.
  float minPixelSize = 0;
};

// Turns text into a picture. The renderer is handed one; without it, text is not drawn.
using TextRasterizer = std::function<Result<Picture>(const TextDraw&)>;

}  // namespace ovrenta
