/*
 * Prepares an off-screen framebuffer for a frame and gives its buffers new storage only when the
 * size changes. The GL objects are made on the first bind, as they need a current context. The
 * stored size is the last one set up in full, or zero.
 */
#include "platform/render/OffscreenFrame.h"

#include <epoxy/gl.h>

#include <string>

namespace ovrenta {

Result<void> OffscreenFrame::bind(int width, int height) {
  if (width <= 0 || height <= 0)
    return fail("the screen size " + std::to_string(width) + "x" + std::to_string(height) +
                " has no pixels");
  if (!framebuffer_) {
    framebuffer_ = GlFramebuffer::make();
    colorBuffer_ = GlRenderbuffer::make();
    depthBuffer_ = GlRenderbuffer::make();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  if (width == width_ && height == height_) return {};
  GLint largest = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  // The stored size and the old storage are untouched here, so a later bind at the former size
  // still succeeds.
  if (width > largest || height > largest)
    return fail("the screen size " + std::to_string(width) + "x" + std::to_string(height) +
                " is over the GL limit of " + std::to_string(largest));
  glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_.get());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_.get());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            colorBuffer_.get());
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            depthBuffer_.get());
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // No request that passes the first check equals 0 x 0, so the next bind sets the storage up
    // again instead of returning early.
    width_ = height_ = 0;
    return fail("the off-screen framebuffer is incomplete");
  }
  width_ = width;
  height_ = height;
  return {};
}

}  // namespace ovrenta
