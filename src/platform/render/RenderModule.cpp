#include "platform/render/RenderModule.h"

#include "platform/render/GlRenderer.h"

namespace ovrenta {

namespace {

Result<std::unique_ptr<ScreenRenderer>> makeHeadlessRenderer(Runtime& runtime,
                                                             TextRasterizer text) {
  auto made = GlRenderer::createHeadless(runtime, std::move(text));
  if (!made) return std::unexpected(made.error());
  return std::unique_ptr<ScreenRenderer>(std::move(*made));
}

}  // namespace

}  // namespace ovrenta

// Looked up by the lazy renderer after it loads this module.
extern "C" ovrenta::RenderModuleEntry ovrenta_render_entry() {
  return {&ovrenta::makeHeadlessRenderer};
}
