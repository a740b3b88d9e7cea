#pragma once

#include "platform/system/Error.h"

namespace ovrenta {

// A framebuffer object with a colour and a depth buffer, in the current GL context. Frames are
// drawn and read here; a window copies it to its back buffer to show it.
class OffscreenFrame {
 public:
  OffscreenFrame() = default;
  // Call with the context current.
  ~OffscreenFrame();
  OffscreenFrame(const OffscreenFrame&) = delete;
  OffscreenFrame& operator=(const OffscreenFrame&) = delete;

  // Binds it for drawing and reading at `width` x `height`, resizing it when needed.
  Result<void> bind(int width, int height);
  unsigned framebuffer() const { return framebuffer_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned framebuffer_ = 0;
  unsigned colorBuffer_ = 0;
  unsigned depthBuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ovrenta
