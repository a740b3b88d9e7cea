#include "platform/render/RenderModule.h"

#include "platform/engine/Runtime.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/SdlWindow.h"
#include "platform/render/UiText.h"

namespace ovrenta {

namespace {

// Programs hand over no rasteriser of their own: the UI font lives in this module, with FreeType,
// so that the programs do not load it.
TextRasterizer orUiText(TextRasterizer text, const Runtime& runtime) {
  return text ? std::move(text) : uiTextRasterizer(runtime.assetsDir());
}

Result<std::unique_ptr<ScreenRenderer>> makeHeadlessRenderer(Runtime& runtime,
                                                             TextRasterizer text) {
  auto made = GlRenderer::createHeadless(runtime, orUiText(std::move(text), runtime));
  OVRENTA_TRY(made);
  return std::unique_ptr<ScreenRenderer>(std::move(*made));
}

// The GL renderer drawing into a window, which also reports the window's events.
class WindowGlRenderer : public WindowRenderer {
 public:
  WindowGlRenderer(std::unique_ptr<GlRenderer> gl, SdlWindow& window)
      : gl_(std::move(gl)), window_(window) {}

  Result<void> draw() override { return gl_->draw(); }
  Result<Picture> readFrame() override { return gl_->readFrame(); }
  std::vector<WindowEvent> pollEvents() override { return window_.pollEvents(); }

 private:
  std::unique_ptr<GlRenderer> gl_;
  SdlWindow& window_;  // owned by gl_
};

Result<std::unique_ptr<WindowRenderer>> makeWindowRenderer(Runtime& runtime, TextRasterizer text,
                                                           int width, int height) {
  auto window = SdlWindow::open(width, height);
  OVRENTA_TRY(window);
  SdlWindow& events = **window;
  auto gl = GlRenderer::create(runtime, orUiText(std::move(text), runtime), std::move(*window));
  OVRENTA_TRY(gl);
  return std::make_unique<WindowGlRenderer>(std::move(*gl), events);
}

}  // namespace

}  // namespace ovrenta

// Looked up by the lazy renderer after it loads this module.
extern "C" ovrenta::RenderModuleEntry ovrenta_render_entry() {
  return {&ovrenta::makeHeadlessRenderer, &ovrenta::makeWindowRenderer};
}
