#pragma once

#include "platform/system/Error.h"

namespace ovrenta {

// Where the renderer's GL context draws: an off-screen framebuffer of a surfaceless context, or
// a window's back buffer.
class RenderSurface {
 public:
  virtual ~RenderSurface() = default;

  // Makes the surface's context current on this thread; every GL call follows one.
  virtual Result<void> makeCurrent() = 0;
  // Binds the framebuffer to draw into and read from at `width` x `height` pixels, resizing it
  // when it has another size.
  virtual Result<void> bindFrame(int width, int height) = 0;
  // Shows the drawn frame (a window swaps its buffers; off-screen, nothing to do).
  virtual void present() {}
};

}  // namespace ovrenta
