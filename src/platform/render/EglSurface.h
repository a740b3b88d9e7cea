#pragma once

#include <memory>

#include "platform/render/OffscreenFrame.h"
#include "platform/render/RenderSurface.h"

namespace ovrenta {

// An OpenGL 3.3 core context on Mesa's surfaceless EGL platform, drawing into a framebuffer
// object: no display server, no window.
class EglSurface : public RenderSurface {
 public:
  // Fails with the reason when there is no surfaceless EGL display or no 3.3 core context.
  static Result<std::unique_ptr<EglSurface>> create();
  ~EglSurface() override;
  EglSurface(const EglSurface&) = delete;
  EglSurface& operator=(const EglSurface&) = delete;

  Result<void> makeCurrent() override;
  Result<void> bindFrame(int width, int height) override;

 private:
  EglSurface() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<OffscreenFrame> frame_;
};

}  // namespace ovrenta
