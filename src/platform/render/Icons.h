#pragma once

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

// The busy spinner: a ring, three quarters of it drawn, its gap starting at `startDegrees`
// (counter-clockwise from the right, as the object is turned) in a side x side picture of
// `color` with antialiased edges; transparent elsewhere.
Picture spinnerPicture(int side, float startDegrees, Color color);

}  // namespace ovrenta
