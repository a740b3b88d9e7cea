/*
 * Draws the runtime's current screen through a render surface and copies the result back as a
 * picture. Creation makes the surface's context current before the passes build their GL objects,
 * and teardown makes it current again to delete them. A draw binds a frame of the screen's size,
 * frees stale textures, clears, runs the passes back to front, then notes the frame number and
 * size it drew. Reading a frame compares that note with the runtime and draws again only when they
 * differ.
 */
#include "platform/render/GlRenderer.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/render/BackdropPass.h"
#include "platform/render/EglSurface.h"
#include "platform/render/GlDrawing.h"
#include "platform/render/MeshPass.h"
#include "platform/render/UiPass.h"

namespace ovrenta {

namespace {

// GL_INVALID_OPERATION, for instance, comes out as "0x0502".
std::string glErrorText(GLenum code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", code);
  return text;
}

}  // namespace

// GL objects of one renderer; they live in its context.
struct GlRenderer::Gl {
  Gl(const TextRasterizer& text, Log& log) : ui(text, log) {}

  GlDrawing drawing;
  BackdropPass backdrop;
  MeshPass meshes;
  UiPass ui;
};

Result<std::unique_ptr<GlRenderer>> GlRenderer::createHeadless(Runtime& runtime,
                                                               TextRasterizer text) {
  auto surface = EglSurface::create();
  OVRENTA_TRY(surface);
  return create(runtime, std::move(text), std::move(*surface));
}

Result<std::unique_ptr<GlRenderer>> GlRenderer::create(Runtime& runtime, TextRasterizer text,
                                                       std::unique_ptr<RenderSurface> surface) {
  // The constructor is private, so make_unique cannot reach it. If a later step fails, the
  // unique_ptr runs the destructor on the half-made renderer.
  std::unique_ptr<GlRenderer> renderer(
      new GlRenderer(runtime, std::move(text), std::move(surface)));
  OVRENTA_TRY(renderer->surface_->makeCurrent());
  OVRENTA_TRY(renderer->gl_->drawing.setUp());
  OVRENTA_TRY(renderer->gl_->meshes.setUp());
  return renderer;
}

// text_ is declared before gl_, so it is already filled when Gl is built from it.
GlRenderer::GlRenderer(Runtime& runtime, TextRasterizer text,
                       std::unique_ptr<RenderSurface> surface)
    : runtime_(runtime),
      text_(std::move(text)),
      surface_(std::move(surface)),
      gl_(std::make_unique<Gl>(text_, runtime.log())) {}

GlRenderer::~GlRenderer() {
  // The GL objects can only be deleted in their own context.
  (void)surface_->makeCurrent();
  gl_.reset();
}

void GlRenderer::prepareForRead(std::size_t bytes) {
  // A zero wait only polls. Returning here leaves preparedBytes_ unchanged, so a draw of a new
  // size asks again on the next frame.
  if (preparing_.valid() &&
      preparing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  preparedBytes_ = bytes;
  try {
    // The finished future is replaced without blocking; one from std::async waits for its task
    // when destroyed.
    preparing_ = std::async(std::launch::async, [bytes] { prepareLargePictureBlock(bytes); });
  } catch (const std::system_error&) {
    // No thread to be had: the read touches its memory itself.
  }
}

std::size_t GlRenderer::pictureTextureCount() const {
  return gl_->drawing.pictureTextureCount();
}

std::size_t GlRenderer::textTextureCount() const {
  return gl_->ui.textTextureCount();
}

Result<void> GlRenderer::draw() {
  Vec2 size = runtime_.screenSize();
  int width = static_cast<int>(std::lround(size.x));
  int height = static_cast<int>(std::lround(size.y));
  if (auto current = surface_->makeCurrent(); !current) return current;
  if (auto bound = surface_->bindFrame(width, height); !bound) return bound;
  Gl& gl = *gl_;
  gl.drawing.sweep();
  gl.meshes.sweep();

  glViewport(0, 0, width, height);
  // The frame stays opaque: only colour channels are written after the clear.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // glClear obeys the write masks, and the last frame left alpha writes off, so the masks are
  // opened first.
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  gl.drawing.use();
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const Scene& scene = runtime_.scene();
  // The backdrop must go first: it covers the colours and clears depth.
  gl.backdrop.draw(gl.drawing, runtime_.cameraBackdrop(), size);
  gl.meshes.draw(gl.drawing, scene, size);
  gl.ui.draw(gl.drawing, scene, size);

  glBindVertexArray(0);
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail("OpenGL: drawing the frame failed (error " + glErrorText(error) + ")");
  // Reached only without a GL error, so a failed frame is never taken for a drawn one.
  drawnFrame_ = runtime_.clock().frameCount();
  drawnWidth_ = width;
  drawnHeight_ = height;
  surface_->present();
  // The cast comes first so the product is not worked out in int: 1920 x 1080 gives 8294400 bytes.
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
  if (frameBytes != preparedBytes_) prepareForRead(frameBytes);
  return {};
}

Result<Picture> GlRenderer::readFrame() {
  Vec2 size = runtime_.screenSize();
  int width = static_cast<int>(std::lround(size.x));
  int height = static_cast<int>(std::lround(size.y));
  if (drawnFrame_ != runtime_.clock().frameCount() || drawnWidth_ != width ||
      drawnHeight_ != height) {
    OVRENTA_TRY(draw());
  }
  // Needed even when the draw was skipped, since the context or framebuffer may have changed
  // since.
  OVRENTA_TRY(surface_->makeCurrent());
  OVRENTA_TRY(surface_->bindFrame(width, height));
  // Read straight into the picture, bottom row first as OpenGL gives it, then turned over in
  // place: one buffer of the frame's size, filled once.
  Picture frame{width, height, {}};
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  frame.pixels.resize(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail("OpenGL: reading the frame failed (error " + glErrorText(error) + ")");
  std::vector<std::uint8_t> spare(row);
  // With five rows, 0 and 4 swap, then 1 and 3; row 2 stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* upper = frame.pixels.data() + static_cast<std::size_t>(top) * row;
    std::uint8_t* lower = frame.pixels.data() + static_cast<std::size_t>(bottom) * row;
    std::memcpy(spare.data(), upper, row);
    std::memcpy(upper, lower, row);
    std::memcpy(lower, spare.data(), row);
  }
  prepareForRead(frame.pixels.size());
  return frame;
}

}  // namespace ovrenta
