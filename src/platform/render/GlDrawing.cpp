/*
 * Holds the drawing tools the passes share: one shader program, a unit quad and a cache of picture
 * textures. setUp() builds the program and quad once in the current context. In a frame, sweep()
 * retires textures whose pictures are gone, pictureTexture() finds, refills or uploads a texture,
 * and use() followed by setDraw() or drawQuad() puts it on screen. The free functions for
 * uploading, linking and vertex layout work on whichever context is current.
 */
#include "platform/render/GlDrawing.h"

#include <algorithm>
#include <string>

namespace ovrenta {

namespace {

// Texture coordinates follow the usual convention (v = 1 at a picture's top row) while pictures
// are uploaded top row first, so v is turned over here.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 transform;
out vec2 pictureAt;
void main() {
  pictureAt = vec2(uv.x, 1.0 - uv.y);
  gl_Position = transform * vec4(position, 1.0);
}
)";

// The tint multiplies the picture's alpha as well as its colour: a tint alpha of 0.5 over a texel
// alpha of 0.8 gives 0.4. With textured at 0 the sampler's result is not used.
const char* const kFragmentShader = R"(#version 330 core
in vec2 pictureAt;
uniform vec4 tint;
uniform sampler2D picture;
uniform int textured;
out vec4 fragment;
void main() {
  vec4 c = tint;
  if (textured != 0) c *= texture(picture, pictureAt);
  fragment = c;
}
)";

// On failure the shader object is deleted as GlShader leaves scope, and a log longer than the
// buffer is cut off, still ending in a zero.
Result<GlShader> compileShader(GLenum kind, const char* source) {
  GlShader shader(glCreateShader(kind));
  glShaderSource(shader.get(), 1, &source, nullptr);
  glCompileShader(shader.get());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char info[1024] = {};
  glGetShaderInfoLog(shader.get(), sizeof info, nullptr, info);
  return fail(std::string("OpenGL: a shader does not compile: ") + info);
}

}  // namespace

// GL reads width x height x 4 bytes without knowing the vector's size, so the sizes must agree
// exactly: a 2 x 3 picture needs 24 bytes. The factors are widened first so the product is not
// computed in int.
bool drawable(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.pixels.size() ==
             static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
}

GlTexture uploadPicture(const Picture& picture, TextureUse use) {
  GlTexture texture = GlTexture::make();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An sRGB format makes sampling return linear values; the other two uses get the stored numbers
  // unchanged.
  GLint format = use == TextureUse::Colour ? GL_SRGB8_ALPHA8 : GL_RGBA8;
  glTexImage2D(GL_TEXTURE_2D, 0, format, picture.width, picture.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, picture.pixels.data());
  bool flat = use == TextureUse::Flat;
  if (!flat) glGenerateMipmap(GL_TEXTURE_2D);
  GLint wrap = flat ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  // GL's default minifying filter expects mipmaps, and without them a flat texture would be
  // incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, flat ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return texture;
}

// Keeps the texture's storage, format and filters and replaces the pixels, so the size must match.
// The smaller mipmap levels are made again, or they would still show the previous picture.
void reuploadPicture(const GlTexture& texture, const Picture& picture, TextureUse use) {
  glBindTexture(GL_TEXTURE_2D, texture.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  picture.pixels.data());
  if (use != TextureUse::Flat) glGenerateMipmap(GL_TEXTURE_2D);
}

// A vertex is five floats, 20 bytes, with u v starting at byte 12. The vertex array and the
// GL_ARRAY_BUFFER must both be bound before this call, since the array records that buffer.
void describePositionUv() {
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                        reinterpret_cast<const void*>(3 * sizeof(float)));
}

Result<GlProgram> linkProgram(const char* vertexSource, const char* fragmentSource) {
  auto vertex = compileShader(GL_VERTEX_SHADER, vertexSource);
  OVRENTA_TRY(vertex);
  auto fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
  OVRENTA_TRY(fragment);
  // The shaders may be deleted when this function returns: GL keeps an attached shader until its
  // program is gone.
  GlProgram program = GlProgram::make();
  glAttachShader(program.get(), vertex->get());
  glAttachShader(program.get(), fragment->get());
  glLinkProgram(program.get());
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) return fail("OpenGL: the shader program does not link");
  return program;
}

Result<void> GlDrawing::setUp() {
  auto program = linkProgram(kVertexShader, kFragmentShader);
  OVRENTA_TRY(program);
  program_ = std::move(*program);
  transform_ = glGetUniformLocation(program_.get(), "transform");
  tint_ = glGetUniformLocation(program_.get(), "tint");
  textured_ = glGetUniformLocation(program_.get(), "textured");
  glUseProgram(program_.get());
  // The sampler reads unit 0, the unit use() activates. The value stays in the program, so it is
  // set once, after glUseProgram because glUniform acts on the current program.
  glUniform1i(glGetUniformLocation(program_.get(), "picture"), 0);

  // Corners go (0,0), (1,0), (1,1), (0,1), so a fan makes two triangles. The u v of a corner
  // equals its x y.
  const float quad[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
  quadArray_ = GlVertexArray::make();
  quadBuffer_ = GlBuffer::make();
  glBindVertexArray(quadArray_.get());
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_.get());
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  describePositionUv();
  glBindVertexArray(0);
  return {};
}

// Clearing the old spares comes first, so a texture retired now lasts until the next sweep. It
// needs the context current, because clearing deletes textures.
void GlDrawing::sweep() {
  spare_.clear();
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (it->second.picture.expired()) {
      spare_.push_back(std::move(it->second));
      it = pictures_.erase(it);
    } else {
      ++it;
    }
  }
}

GLuint GlDrawing::pictureTexture(const std::shared_ptr<const Picture>& picture, TextureUse use) {
  if (!picture || !drawable(*picture)) return 0;
  auto key = std::pair(picture.get(), use);
  auto it = pictures_.find(key);
  if (it != pictures_.end()) {
    // An address can be reused by a new picture. The lock then yields null or a different pointer,
    // and the stale entry is dropped below.
    if (it->second.picture.lock() == picture) return it->second.texture.get();
    pictures_.erase(it);
  }
  // A spare that was already taken has a texture name of 0 after the move, so the last test skips
  // it.
  auto spare = std::ranges::find_if(spare_, [&](const PictureTexture& t) {
    return t.width == picture->width && t.height == picture->height && t.use == use && t.texture;
  });
  GlTexture texture;
  if (spare != spare_.end()) {
    texture = std::move(spare->texture);
    reuploadPicture(texture, *picture, use);
  } else {
    texture = uploadPicture(*picture, use);
  }
  // The entry holds the picture weakly, so caching a texture does not keep its picture alive.
  auto& made = pictures_[key] =
      PictureTexture{picture, std::move(texture), picture->width, picture->height, use};
  return made.texture.get();
}

void GlDrawing::use() const {
  glUseProgram(program_.get());
  glActiveTexture(GL_TEXTURE0);
}

// The uniforms go to the current program, so use() must come first. Texture 0 means the tint
// alone.
void GlDrawing::setDraw(const Mat4& matrix, Color color, GLuint texture) const {
  glUniformMatrix4fv(transform_, 1, GL_FALSE, matrix.m.data());
  glUniform4f(tint_, color.r, color.g, color.b, color.a);
  glUniform1i(textured_, texture != 0 ? 1 : 0);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void GlDrawing::drawQuad(const Mat4& toClip, const Rect& rect, Color color, GLuint texture) const {
  if (rect.width <= 0 || rect.height <= 0) return;
  // The rectangle applies first, then toClip. With x 10 and width 100, the quad's x of 0.5 lands
  // at 60.
  setDraw(toClip * rectTransform(rect), color, texture);
  glBindVertexArray(quadArray_.get());
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

}  // namespace ovrenta
