#pragma once

#include "platform/render/GlObjects.h"
#include "platform/system/Error.h"

namespace ovrenta {

// A framebuffer object with a colour and a depth buffer, in the current GL context. Frames are
// drawn and read here; a window copies it to its back buffer to show it.
class OffscreenFrame {
 public:
  // Destroy it with the context current.

  // Binds it for drawing and reading at `width` x `height`, resizing it when needed.
  Result<void> bind(int width, int height);
  unsigned framebuffer() const { return framebuffer_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  GlFramebuffer framebuffer_;
  GlRenderbuffer colorBuffer_;
  GlRenderbuffer depthBuffer_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ovrenta
