#pragma once

#include <memory>

#include "platform/engine/ScreenRenderer.h"
#include "platform/render/TextDraw.h"

namespace ovrenta {

class Runtime;

using HeadlessRendererMaker = Result<std::unique_ptr<ScreenRenderer>> (*)(Runtime& runtime,
                                                                          TextRasterizer text);

// What the renderer module (libovrenta_render.so) hands out through its entry point
// `ovrenta_render_entry`.
struct RenderModuleEntry {
  HeadlessRendererMaker headless = nullptr;
};

}  // namespace ovrenta
