/*
 * Puts off loading the render module behind the ScreenRenderer interface. Draws and reads go
 * through one accessor, which hands back the renderer it already has, repeats the error it already
 * has, or makes the first and only attempt. Opening a window uses the same module lookup but runs
 * at once and remembers nothing between calls. Both paths test the entry's function pointer for
 * null before calling through it.
 */
#include "platform/render/LazyRenderer.h"

#include <optional>

#include "platform/render/RenderModule.h"
#include "platform/system/Module.h"

namespace ovrenta {

namespace {

Result<RenderModuleEntry> loadRenderModule() {
  return moduleEntry<RenderModuleEntry>("libovrenta_render.so", "OVRENTA_RENDER_MODULE",
                                        "ovrenta_render_entry", "renderer");
}

class LazyRenderer : public ScreenRenderer {
 public:
  LazyRenderer(Runtime& runtime, TextRasterizer text) : runtime_(runtime), text_(std::move(text)) {}

  Result<void> draw() override {
    auto r = real();
    OVRENTA_TRY(r);
    return (*r)->draw();
  }
  Result<Picture> readFrame() override {
    auto r = real();
    OVRENTA_TRY(r);
    return (*r)->readFrame();
  }

 private:
  // One try: a machine without GL does not get one by asking every frame.
  Result<ScreenRenderer*> real() {
    // The returned pointer is borrowed: real_ keeps ownership, so it is good only while this
    // object lives.
    if (real_) return real_.get();
    if (failed_) return std::unexpected(*failed_);
    auto module = loadRenderModule();
    if (!module) {
      failed_ = Error{"the renderer cannot start: " + module.error().message};
      return std::unexpected(*failed_);
    }
    if (module->headless == nullptr) {
      failed_ = Error{"the renderer cannot start: the module offers no headless renderer"};
      return std::unexpected(*failed_);
    }
    // text_ is given away here whatever the outcome. That works because success fills real_ and
    // failure fills failed_, and either one returns earlier on later calls, so this line runs at
    // most once.
    auto made = module->headless(runtime_, std::move(text_));
    if (!made) {
      failed_ = Error{"the renderer cannot start: " + made.error().message};
      return std::unexpected(*failed_);
    }
    real_ = std::move(*made);
    return real_.get();
  }

  Runtime& runtime_;
  TextRasterizer text_;
  std::unique_ptr<ScreenRenderer> real_;
  std::optional<Error> failed_;
};

}  // namespace

std::unique_ptr<ScreenRenderer> makeLazyRenderer(Runtime& runtime, TextRasterizer text) {
  return std::make_unique<LazyRenderer>(runtime, std::move(text));
}

Result<std::unique_ptr<WindowRenderer>> openWindowRenderer(Runtime& runtime, TextRasterizer text,
                                                           int width, int height) {
  auto module = loadRenderModule();
  OVRENTA_TRY(module);
  if (module->window == nullptr) return fail("the renderer module offers no window");
  return module->window(runtime, std::move(text), width, height);
}

}  // namespace ovrenta
