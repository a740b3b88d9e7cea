#pragma once

#include <optional>
#include <string_view>

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

// The busy spinner: a ring, three quarters of it drawn, its gap starting at `startDegrees`
// (counter-clockwise from the right, as the object is turned) in a side x side picture of
// `color` with antialiased edges; transparent elsewhere.
Picture spinnerPicture(int side, float startDegrees, Color color);

// A UI icon by name, drawn from its strokes and shapes at `side` x `side` pixels (so it is crisp
// at any size), turned `degrees` counter-clockwise, in `color` with antialiased edges. Names:
// "back", "home", "options", "close", "info", "camera", "share", "clear", "static", "fullscreen",
// "web", "play" and "spinner". Another name has no picture.
std::optional<Picture> iconPicture(std::string_view name, int side, float degrees, Color color);

}  // namespace ovrenta
