/*
 * Sets up an OpenGL 3.3 core context without any window and owns the framebuffer object that is
 * drawn into. create() takes the steps in the order EGL needs: extensions, display,
 * initialisation, API, configuration, context. The first step that fails ends it with an error.
 * The context has to be current before the frame is made, bound or deleted, so create() and the
 * destructor both go through makeCurrent().
 */
#include "platform/render/EglSurface.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <string>

namespace ovrenta {

namespace {

// eglGetError reports on the thread's latest EGL call and clears the error, so this has to run
// straight after the failed call.
std::string eglFailure(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string("EGL: ") + what + " failed (error " + code + ")";
}

}  // namespace

Result<std::unique_ptr<EglSurface>> EglSurface::create() {
  // EGL_NO_DISPLAY asks for the client extensions, which can be read before a display exists.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return fail("EGL: no surfaceless platform (EGL_MESA_platform_surfaceless is missing)");
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(eglFailure("eglGetPlatformDisplayEXT"));
  // The display is the process's one surfaceless display, shared by every renderer in it, so it
  // is never terminated: that would take the other renderers' contexts with it.
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail(eglFailure("eglInitialize"));
  if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
    return fail("EGL: the display cannot make a context current without a surface");
  // eglCreateContext makes a context for the thread's bound API, and EGL starts with OpenGL ES
  // bound.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(eglFailure("eglBindAPI(OpenGL)"));

  // No surface type: the context draws into framebuffer objects only.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, leaving count at 0 and config unset, so
  // both results are tested.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0)
    return fail("EGL: no configuration renders OpenGL");
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return fail(eglFailure("creating an OpenGL 3.3 core context"));

  // From here the surface owns the context, so an early return below destroys it through the
  // destructor.
  std::unique_ptr<EglSurface> surface(new EglSurface());
  surface->display_ = display;
  surface->context_ = context;
  OVRENTA_TRY(surface->makeCurrent());
  // Epoxy gives the version as ten times major plus minor, 33 for 3.3, and reads it from the
  // current context.
  if (epoxy_gl_version() < 33) return fail("EGL: the context does not offer OpenGL 3.3");
  surface->frame_ = std::make_unique<OffscreenFrame>();
  return surface;
}

EglSurface::~EglSurface() {
  if (context_ == nullptr) return;
  if (makeCurrent()) frame_.reset();
  // A context that is still current is not destroyed until it is released, so it is let go first.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

Result<void> EglSurface::makeCurrent() {
  if (eglGetCurrentContext() == context_) return {};
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
    return fail(eglFailure("eglMakeCurrent"));
  return {};
}

Result<void> EglSurface::bindFrame(int width, int height) {
  return frame_->bind(width, height);
}

}  // namespace ovrenta
