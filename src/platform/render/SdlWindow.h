#pragma once

#include <memory>
#include <vector>

#include "platform/render/OffscreenFrame.h"
#include "platform/render/RenderSurface.h"
#include "platform/render/WindowRenderer.h"

struct SDL_Window;

namespace ovrenta {

// A desktop window with an OpenGL 3.3 core context. Frames are drawn off-screen, so they can be
// read back whole, and copied to the window's back buffer to be shown.
class SdlWindow : public RenderSurface {
 public:
  // Fails with the reason when there is no display or no 3.3 core context.
  static Result<std::unique_ptr<SdlWindow>> open(int width, int height);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  Result<void> makeCurrent() override;
  Result<void> bindFrame(int width, int height) override;
  void present() override;

  // Mouse, wheel, typing, resizing, hiding and closing since the last call, in pixels of the
  // window's drawing area.
  std::vector<WindowEvent> pollEvents();

 private:
  SdlWindow() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<OffscreenFrame> frame_;
  bool pressed_ = false;
  bool shown_ = true;
  // The drawing area's size last told, in pixels.
  int reportedWidth_ = 0;
  int reportedHeight_ = 0;
};

}  // namespace ovrenta
