// Feeds arbitrary bytes to the picture decoder: it must return a picture or
// an error, never crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/media/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = ovrenta::decodePicture(std::span<const std::uint8_t>(data, size));
  if (picture) {
    const auto expected = static_cast<std::size_t>(picture->width) * picture->height * 4;
    if (picture->width <= 0 || picture->height <= 0 || picture->pixels.size() != expected) {
      std::abort();
    }
  } else if (picture.error().message.empty()) {
    std::abort();
  }
  return 0;
}
