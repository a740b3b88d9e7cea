/*
 * Gives the signatures of two functions that make a renderer, one without a window and one with a
 * window of a given size, and a struct that carries both pointers. Each returns an owned renderer
 * or an error.
 */
#pragma once

#include <memory>

#include "platform/engine/ScreenRenderer.h"
#include "platform/render/TextDraw.h"
#include "platform/render/WindowRenderer.h"

namespace ovrenta {

class Runtime;

using HeadlessRendererMaker = Result<std::unique_ptr<ScreenRenderer>> (*)(Runtime& runtime,
                                                                          TextRasterizer text);

using WindowRendererMaker = Result<std::unique_ptr<WindowRenderer>> (*)(Runtime& runtime,
                                                                        TextRasterizer text,
                                                                        int width, int height);

// What the renderer module (libovrenta_render.so) hands out through its entry point
// `ovrenta_render_entry`.
struct RenderModuleEntry {
  // Null until set, so test it before the call.
  HeadlessRendererMaker headless = nullptr;
  WindowRendererMaker window = nullptr;
};

}  // namespace ovrenta
