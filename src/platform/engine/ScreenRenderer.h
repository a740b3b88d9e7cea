#pragma once

#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

// Draws what the scene shows: the 3D view of the scene's camera, then every canvas over it.
// A window draws every frame; a headless run draws only when a frame is read, so runs that
// never look at the screen never start a GL driver.
class ScreenRenderer {
 public:
  virtual ~ScreenRenderer() = default;

  // Draws the scene as it stands now into the frame (the window's back buffer or the
  // off-screen target) at the runtime's screen size.
  virtual Result<void> draw() = 0;
  // The frame as last drawn in this frame of the loop, drawing it first when it has not been:
  // RGBA, 8 bits a channel, the top row first, the runtime's screen size.
  virtual Result<Picture> readFrame() = 0;
};

}  // namespace ovrenta
