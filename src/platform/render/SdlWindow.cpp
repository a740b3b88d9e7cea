/*
 * Opens a desktop window through SDL, shows frames in it and turns SDL's events into WindowEvents.
 * Drawing goes into an off-screen frame that bindFrame binds; present then copies it to the back
 * buffer and swaps. The context has to be current before either of them, which makeCurrent sees
 * to. pollEvents keeps the last reported size, the button state and the shown state between calls,
 * so it reports changes rather than raw events.
 */
#include "platform/render/SdlWindow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <string>

namespace ovrenta {

namespace {

// SDL_GetError holds the latest SDL error, so call this right after the failing call, before
// another one replaces the message.
std::string sdlFailure(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

}  // namespace

Result<std::unique_ptr<SdlWindow>> SdlWindow::open(int width, int height) {
  auto set = [](const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && *value != '\0';
  };
  // An empty variable counts as unset. SDL_VIDEODRIVER alone is enough to go on, since a driver
  // asked for by name may need no display.
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
    return fail("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(sdlFailure("no display to open a window on"));
  // Made as soon as the video subsystem is up, so that each failed return below runs the
  // destructor, which shuts the subsystem down again and frees whatever exists by then.
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  // Without a display SDL falls back to drivers that show nothing; a window nobody sees is no
  // window, unless someone asked for such a driver by name.
  std::string driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  // With SDL_VIDEODRIVER=offscreen the driver equals what was asked for and the window opens; with
  // the variable unset the same driver is refused.
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked))
    return fail("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
  // The attributes must be set before SDL_CreateWindow, because SDL picks the window's pixel
  // format from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window->window_ = SDL_CreateWindow(
      "ovrenta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
      SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window->window_ == nullptr) return fail(sdlFailure("the window cannot be opened"));
  window->context_ = SDL_GL_CreateContext(window->window_);
  if (window->context_ == nullptr)
    return fail(sdlFailure("the window gets no OpenGL 3.3 core context"));
  OVRENTA_TRY(window->makeCurrent());
  // epoxy reads the version from the current context, hence makeCurrent first. It gives major
  // times ten plus minor, so 3.3 is 33.
  if (epoxy_gl_version() < 33) return fail("the window's context does not offer OpenGL 3.3");
  // Swaps wait for the display's refresh. The result is not checked: a driver that refuses still
  // gets a usable window.
  SDL_GL_SetSwapInterval(1);
  window->frame_ = std::make_unique<OffscreenFrame>();
  // The requested size counts as already told. If the drawing area turns out different, as on a
  // high-density display, the first pollEvents reports a Resize.
  window->reportedWidth_ = width;
  window->reportedHeight_ = height;
  // SDL sends SDL_TEXTINPUT events only while text input is on.
  SDL_StartTextInput();
  return window;
}

// Takes things down in reverse: the frame's GL objects while their context is current, then the
// context, then the window, then the subsystem. The null checks cover an open that failed half
// way.
SdlWindow::~SdlWindow() {
  if (context_ != nullptr) {
    if (makeCurrent()) frame_.reset();
    SDL_GL_DeleteContext(context_);
  }
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Result<void> SdlWindow::makeCurrent() {
  // Skips the switch when the context is already current, so calling this before each batch of GL
  // work costs little.
  if (SDL_GL_GetCurrentContext() == context_) return {};
  if (SDL_GL_MakeCurrent(window_, context_) != 0) return fail(sdlFailure("SDL_GL_MakeCurrent"));
  return {};
}

Result<void> SdlWindow::bindFrame(int width, int height) {
  return frame_->bind(width, height);
}

// Copies the colour of the whole frame to framebuffer 0, the window's back buffer. Source and
// target sizes may differ, for instance just after a resize; the blit then stretches the frame
// with linear filtering.
void SdlWindow::present() {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_->framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, frame_->width(), frame_->height(), 0, 0, width, height,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(window_);
  // Binds the frame again for both reading and drawing, so that a read after present gets the
  // frame and not the window's buffer.
  glBindFramebuffer(GL_FRAMEBUFFER, frame_->framebuffer());
}

std::vector<WindowEvent> SdlWindow::pollEvents() {
  std::vector<WindowEvent> events;
  // The drawing area in pixels: on a high-density display more than the window's points. A
  // new size is told first, so the positions after it are in the new screen.
  int drawW = 0, drawH = 0, pointsW = 0, pointsH = 0;
  SDL_GL_GetDrawableSize(window_, &drawW, &drawH);
  SDL_GetWindowSize(window_, &pointsW, &pointsH);
  // A size of zero is not reported; the last real size stays in use for the positions below.
  if (drawW > 0 && drawH > 0 && (drawW != reportedWidth_ || drawH != reportedHeight_)) {
    reportedWidth_ = drawW;
    reportedHeight_ = drawH;
    events.push_back(
        {WindowEvent::Kind::Resize, {static_cast<float>(drawW), static_cast<float>(drawH)}, {}});
  }
  // Pixels per window point. A window of 800 x 600 points with 1600 x 1200 pixels gives 2 for
  // both, so the point (100, 50) becomes (200, 1200 - 100) = (200, 1100).
  float sx = pointsW > 0 ? static_cast<float>(reportedWidth_) / static_cast<float>(pointsW) : 1;
  float sy = pointsH > 0 ? static_cast<float>(reportedHeight_) / static_cast<float>(pointsH) : 1;
  // Window points to screen pixels, with y turned upwards.
  auto at = [&](int x, int y) {
    return Vec2{static_cast<float>(x) * sx,
                static_cast<float>(reportedHeight_) - static_cast<float>(y) * sy};
  };
  // Several SDL events can tell of one change: minimising may also take the focus away. Only a
  // real change of shown_ is passed on, so Hide and Show alternate.
  auto seen = [&](bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    events.push_back({shown ? WindowEvent::Kind::Show : WindowEvent::Kind::Hide, {}, {}});
  };
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        events.push_back({WindowEvent::Kind::Close, {}, {}});
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_FOCUS_LOST:
            seen(false);
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            seen(true);
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pressed_ = true;
        WindowEvent press{WindowEvent::Kind::Press, at(e.button.x, e.button.y), {}};
        // Control is read once, at the press; letting go of it during the drag changes nothing.
        press.pinch = (SDL_GetModState() & KMOD_CTRL) != 0;
        events.push_back(press);
        break;
      }
      case SDL_MOUSEMOTION:
        // Motion counts only during a drag that began with a left press in this window.
        if (pressed_) events.push_back({WindowEvent::Kind::Move, at(e.motion.x, e.motion.y), {}});
        break;
      case SDL_MOUSEBUTTONUP:
        // A release without a recorded press is dropped, so each Release follows a Press.
        if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
        pressed_ = false;
        events.push_back({WindowEvent::Kind::Release, at(e.button.x, e.button.y), {}});
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        WindowEvent wheel{WindowEvent::Kind::Wheel, at(x, y), {}};
        // A flipped wheel reports the opposite sign, which is undone here. A purely sideways
        // scroll has y = 0 and is dropped below.
        wheel.amount = static_cast<float>(e.wheel.y) *
                       (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f);
        if (wheel.amount != 0) events.push_back(wheel);
        break;
      }
      case SDL_TEXTINPUT:
        events.push_back({WindowEvent::Kind::Text, {}, e.text.text});
        break;
      case SDL_KEYDOWN:
        // Key repeats are not filtered out, so holding Backspace keeps deleting.
        if (e.key.keysym.sym == SDLK_BACKSPACE)
          events.push_back({WindowEvent::Kind::Backspace, {}, {}});
        else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
          events.push_back({WindowEvent::Kind::Enter, {}, {}});
        break;
      default:
        break;
    }
  }
  return events;
}

}  // namespace ovrenta
