#include "platform/render/SdlWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <string>

namespace ovrenta {

namespace {

std::string sdlFailure(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

}  // namespace

Result<std::unique_ptr<SdlWindow>> SdlWindow::open(int width, int height) {
  auto set = [](const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
    return fail("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(sdlFailure("no display to open a window on"));
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  // Without a display SDL falls back to drivers that show nothing; a window nobody sees is no
  // window, unless someone asked for such a driver by name.
  std::string driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked))
    return fail("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window->window_ = SDL_CreateWindow("ovrenta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (window->window_ == nullptr) return fail(sdlFailure("the window cannot be opened"));
  window->context_ = SDL_GL_CreateContext(window->window_);
  if (window->context_ == nullptr)
    return fail(sdlFailure("the window gets no OpenGL 3.3 core context"));
  OVRENTA_TRY(window->makeCurrent());
  if (epoxy_gl_version() < 33) return fail("the window's context does not offer OpenGL 3.3");
  SDL_GL_SetSwapInterval(1);
  window->frame_ = std::make_unique<OffscreenFrame>();
  SDL_StartTextInput();
  return window;
}

SdlWindow::~SdlWindow() {
  if (context_ != nullptr) {
    if (makeCurrent()) frame_.reset();
    SDL_GL_DeleteContext(context_);
  }
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Result<void> SdlWindow::makeCurrent() {
  if (SDL_GL_GetCurrentContext() == context_) return {};
  if (SDL_GL_MakeCurrent(window_, context_) != 0) return fail(sdlFailure("SDL_GL_MakeCurrent"));
  return {};
}

Result<void> SdlWindow::bindFrame(int width, int height) {
  return frame_->bind(width, height);
}

void SdlWindow::present() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_->framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, frame_->width(), frame_->height(), 0, 0, width, height,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(window_);
  glBindFramebuffer(GL_FRAMEBUFFER, frame_->framebuffer());
}

std::vector<WindowEvent> SdlWindow::pollEvents(int screenHeight) {
  std::vector<WindowEvent> events;
  // Window points to screen pixels: the window is the screen's size, with y turned upwards.
  auto at = [&](int x, int y) {
    return Vec2{static_cast<float>(x), static_cast<float>(screenHeight - y)};
  };
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        events.push_back({WindowEvent::Kind::Close, {}, {}});
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pressed_ = true;
        events.push_back({WindowEvent::Kind::Press, at(e.button.x, e.button.y), {}});
        break;
      case SDL_MOUSEMOTION:
        if (pressed_) events.push_back({WindowEvent::Kind::Move, at(e.motion.x, e.motion.y), {}});
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
        pressed_ = false;
        events.push_back({WindowEvent::Kind::Release, at(e.button.x, e.button.y), {}});
        break;
      case SDL_TEXTINPUT:
        events.push_back({WindowEvent::Kind::Text, {}, e.text.text});
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_BACKSPACE)
          events.push_back({WindowEvent::Kind::Backspace, {}, {}});
        break;
      default:
        break;
    }
  }
  return events;
}

}  // namespace ovrenta
