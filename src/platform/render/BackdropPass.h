#pragma once

#include <memory>

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"
#include "platform/render/GlDrawing.h"
#include "platform/render/GlObjects.h"

namespace ovrenta {

// The first pass: the camera's picture under everything, covering the screen with its aspect
// kept. It leaves a clear depth buffer for the 3D pass.
class BackdropPass {
 public:
  void draw(const GlDrawing& drawing, const std::shared_ptr<const Picture>& picture, Vec2 screen);

 private:
  GLuint textureFor(const std::shared_ptr<const Picture>& picture);

  // The camera picture changes every frame: one texture is filled again rather than one made
  // for each picture.
  std::weak_ptr<const Picture> shown_;
  GlTexture texture_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ovrenta
