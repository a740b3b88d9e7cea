#include "platform/render/BackdropPass.h"

#include <algorithm>

namespace ovrenta {

namespace {

// Where a picture lands when it covers the screen with its aspect kept: scaled until it fills
// both sides, centred, the overflow past the screen's edges cut off.
Rect coverRect(const Picture& picture, Vec2 screen) {
  float s = std::max(screen.x / static_cast<float>(picture.width),
                     screen.y / static_cast<float>(picture.height));
  float width = s * static_cast<float>(picture.width);
  float height = s * static_cast<float>(picture.height);
  return {(screen.x - width) / 2, (screen.y - height) / 2, width, height};
}

}  // namespace

void BackdropPass::draw(const GlDrawing& drawing, const std::shared_ptr<const Picture>& picture,
                        Vec2 screen) {
  if (!picture || !drawable(*picture)) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  drawing.drawQuad(pixelsToClip(screen), coverRect(*picture, screen), Color{1, 1, 1, 1},
                   textureFor(picture));
  glClear(GL_DEPTH_BUFFER_BIT);
}

GLuint BackdropPass::textureFor(const std::shared_ptr<const Picture>& picture) {
  if (shown_.lock() == picture) return texture_.get();
  shown_ = picture;
  if (texture_ && width_ == picture->width && height_ == picture->height) {
    reuploadPicture(texture_, *picture);
    return texture_.get();
  }
  texture_ = uploadPicture(*picture);
  width_ = picture->width;
  height_ = picture->height;
  return texture_.get();
}

}  // namespace ovrenta
