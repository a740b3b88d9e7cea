#pragma once

#include <cstdint>

#include "platform/media/Picture.h"

namespace ovrenta {

// An opaque picture of a gradient with a few discs and bars, all chosen by
// `seed`, so that each generated picture differs from the others and a
// tracker finds corners and edges in it. No text: nothing to localise.
Picture makePatternPicture(int width, int height, std::uint32_t seed);

}  // namespace ovrenta
