#pragma once

#include <memory>

#include "platform/engine/ScreenRenderer.h"
#include "platform/render/TextDraw.h"
#include "platform/render/WindowRenderer.h"

namespace ovrenta {

class Runtime;

// A renderer that loads the GL renderer's module (libovrenta_render.so beside the program, or
// where OVRENTA_RENDER_MODULE points) on its first draw or read, so a run that never looks at
// the screen loads no GL library. When the module or a GL context cannot be had, every draw and
// read fails with the reason. An empty `text` draws with the UI font, which the module loads.
std::unique_ptr<ScreenRenderer> makeLazyRenderer(Runtime& runtime, TextRasterizer text);

// Loads the renderer's module now and opens a window of `width` x `height` drawn by it. Fails
// with the reason when the module, a display or a GL context cannot be had.
Result<std::unique_ptr<WindowRenderer>> openWindowRenderer(Runtime& runtime, TextRasterizer text,
                                                           int width, int height);

}  // namespace ovrenta
