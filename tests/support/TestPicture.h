#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/Picture.h"

namespace ovrenta::test {

// An RGBA picture whose every byte differs from its neighbours, so that a pixel misplaced or
// left out shows in a comparison.
inline Picture patternPicture(int width, int height) {
  Picture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  return picture;
}

}  // namespace ovrenta::test
