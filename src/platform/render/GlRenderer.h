#pragma once

#include <cstddef>
#include <future>
#include <memory>

#include "platform/engine/ScreenRenderer.h"
#include "platform/render/RenderSurface.h"
#include "platform/render/TextDraw.h"

namespace ovrenta {

class Runtime;

// Draws the runtime's scene with OpenGL 3.3 core: clears to opaque black, draws the runtime's
// camera backdrop covering the screen with its aspect kept, then the main camera's view of every
// mesh renderer (opaque ones first, then transparent ones far to near), then every canvas in
// sorting order, each object under its children.
class GlRenderer : public ScreenRenderer {
 public:
  // Headless: an off-screen frame of a surfaceless EGL context.
  static Result<std::unique_ptr<GlRenderer>> createHeadless(Runtime& runtime, TextRasterizer text);
  // Draws into `surface`, which it keeps; fails when its GL state cannot be set up.
  static Result<std::unique_ptr<GlRenderer>> create(Runtime& runtime, TextRasterizer text,
                                                    std::unique_ptr<RenderSurface> surface);
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  Result<void> draw() override;
  Result<Picture> readFrame() override;

  // GL textures held for pictures (one per live picture that was drawn) and for texts.
  std::size_t pictureTextureCount() const;
  std::size_t textTextureCount() const;

 private:
  struct Gl;
  GlRenderer(Runtime& runtime, TextRasterizer text, std::unique_ptr<RenderSurface> surface);

  // Has a block for the next readFrame's picture made ready off the frame loop, unless one is
  // being made: touching a frame's worth of fresh memory costs a frame or more on some systems.
  void prepareForRead(std::size_t bytes);

  Runtime& runtime_;
  TextRasterizer text_;
  std::unique_ptr<RenderSurface> surface_;
  std::unique_ptr<Gl> gl_;
  long drawnFrame_ = -1;
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  std::size_t preparedBytes_ = 0;
  std::future<void> preparing_;
};

}  // namespace ovrenta
