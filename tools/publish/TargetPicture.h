#pragma once

#include <cstdint>

#include "platform/media/Picture.h"

namespace ovrenta {

// A picture made to be printed and tracked: many overlapping shapes of
// different greys and sizes, so that it has corners at every scale and no two
// seeds look alike. Demo and test campaigns print these as their targets.
Picture makeTargetPicture(int width, int height, std::uint32_t seed);

}  // namespace ovrenta
