#pragma once

// Owners of GL objects: each deletes its object with the call GL wants for that kind, once,
// when it goes away. They must be destroyed while their context is current.

#include <epoxy/gl.h>

#include <utility>

namespace ovrenta {

template <typename Kind>
class GlObject {
 public:
  GlObject() = default;
  explicit GlObject(GLuint name) : name_(name) {}
  ~GlObject() { reset(); }
  GlObject(GlObject&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GlObject& operator=(GlObject&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;

  // A new object of this kind.
  static GlObject make() { return GlObject(Kind::make()); }

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void reset() {
    if (name_ != 0) Kind::destroy(name_);
    name_ = 0;
  }

 private:
  GLuint name_ = 0;
};

// Makes one object with a glGen* call.
template <typename Generate>
GLuint generateOne(Generate generate) {
  GLuint name = 0;
  generate(1, &name);
  return name;
}

struct GlTextureKind {
  static GLuint make() { return generateOne(glGenTextures); }
  static void destroy(GLuint name) { glDeleteTextures(1, &name); }
};
struct GlBufferKind {
  static GLuint make() { return generateOne(glGenBuffers); }
  static void destroy(GLuint name) { glDeleteBuffers(1, &name); }
};
struct GlVertexArrayKind {
  static GLuint make() { return generateOne(glGenVertexArrays); }
  static void destroy(GLuint name) { glDeleteVertexArrays(1, &name); }
};
struct GlFramebufferKind {
  static GLuint make() { return generateOne(glGenFramebuffers); }
  static void destroy(GLuint name) { glDeleteFramebuffers(1, &name); }
};
struct GlRenderbufferKind {
  static GLuint make() { return generateOne(glGenRenderbuffers); }
  static void destroy(GLuint name) { glDeleteRenderbuffers(1, &name); }
};
struct GlProgramKind {
  static GLuint make() { return glCreateProgram(); }
  static void destroy(GLuint name) { glDeleteProgram(name); }
};
// Shaders are made with their stage: GlShader(glCreateShader(stage)).
struct GlShaderKind {
  static void destroy(GLuint name) { glDeleteShader(name); }
};

using GlTexture = GlObject<GlTextureKind>;
using GlBuffer = GlObject<GlBufferKind>;
using GlVertexArray = GlObject<GlVertexArrayKind>;
using GlFramebuffer = GlObject<GlFramebufferKind>;
using GlRenderbuffer = GlObject<GlRenderbufferKind>;
using GlProgram = GlObject<GlProgramKind>;
using GlShader = GlObject<GlShaderKind>;

}  // namespace ovrenta
