#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/media/Picture.h"

namespace ovrenta::test {

// Stands in for the screen's renderer: the frame is red while `ui` is shown and green while it
// is hidden, at the moment the frame is read, so a picture tells whether the UI was on the
// screen. The blue channel numbers the pixels, so a flipped or shifted copy shows.
class UiProbeRenderer : public ScreenRenderer {
 public:
  explicit UiProbeRenderer(Runtime& runtime) : runtime_(runtime) {}

  Object* ui = nullptr;
  // When set, reading the frame fails with this message.
  std::optional<std::string> failure;

  Result<void> draw() override { return {}; }
  Result<Picture> readFrame() override {
    if (failure) return fail(*failure);
    return frame(ui != nullptr && ui->activeInHierarchy());
  }

  // The frame as it reads with the UI shown or hidden.
  Picture frame(bool uiShown) const {
    Picture p;
    p.width = static_cast<int>(runtime_.screenSize().x);
    p.height = static_cast<int>(runtime_.screenSize().y);
    p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    for (int i = 0; i < p.width * p.height; ++i) {
      std::uint8_t* px = p.pixels.data() + static_cast<std::size_t>(i) * 4;
      px[0] = uiShown ? 255 : 0;
      px[1] = uiShown ? 0 : 255;
      px[2] = static_cast<std::uint8_t>(i);
      px[3] = 255;
    }
    return p;
  }

 private:
  Runtime& runtime_;
};

}  // namespace ovrenta::test
