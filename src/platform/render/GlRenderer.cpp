#include "platform/render/GlRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/render/EglSurface.h"
#include "platform/render/Icons.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/VectorIcon.h"

namespace ovrenta {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
// The camera has no clip planes of its own; these keep a phone-sized scene in depth range.
constexpr float kNear = 0.05f;
constexpr float kFar = 5000.0f;
// Input fields carry no font size: their text fills a good part of the field's height.
constexpr float kInputTextShare = 0.4f;
constexpr Color kInputTextColor{0, 0, 0, 1};
constexpr Color kPlaceholderColor{0.5f, 0.5f, 0.5f, 1};
constexpr Color kWhite{1, 1, 1, 1};

// Column-major, as GL takes it.
struct Mat4 {
  std::array<float, 16> m{};

  static Mat4 identity() {
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
  }
  float& at(int row, int column) { return m[column * 4 + row]; }
  float at(int row, int column) const { return m[column * 4 + row]; }
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += at(row, k) * o.at(k, column);
        r.at(row, column) = sum;
      }
    return r;
  }
};

Mat4 translation(Vec3 t) {
  Mat4 r = Mat4::identity();
  r.at(0, 3) = t.x;
  r.at(1, 3) = t.y;
  r.at(2, 3) = t.z;
  return r;
}

Mat4 scaling(Vec3 s) {
  Mat4 r = Mat4::identity();
  r.at(0, 0) = s.x;
  r.at(1, 1) = s.y;
  r.at(2, 2) = s.z;
  return r;
}

// The matrix whose columns are the rotated axes, so it agrees with Quat::rotate.
Mat4 rotation(Quat q) {
  Mat4 r = Mat4::identity();
  Vec3 axes[] = {q.rotate({1, 0, 0}), q.rotate({0, 1, 0}), q.rotate({0, 0, 1})};
  for (int column = 0; column < 3; ++column) {
    r.at(0, column) = axes[column].x;
    r.at(1, column) = axes[column].y;
    r.at(2, column) = axes[column].z;
  }
  return r;
}

// Object space to world space, composed the way Object::transformPoint walks the parents.
Mat4 objectToWorld(const Object& object) {
  Mat4 local = translation(object.localPosition()) * rotation(object.localRotation()) *
               scaling(object.localScale());
  return object.parent() != nullptr ? objectToWorld(*object.parent()) * local : local;
}

// World space to clip space for the camera, the projection Camera::worldToScreenPoint makes:
// the camera looks along +Z with +Y up and +X to the right of the screen.
Mat4 worldToClip(const Camera& camera, Vec2 screen) {
  const Object& eye = camera.object();
  Quat inverse = eye.rotation().inverse();
  Mat4 view = rotation(inverse) * translation(-eye.position());
  float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  float halfHeight = std::tan(camera.fieldOfView * kDegrees / 2);
  Mat4 projection;
  projection.at(0, 0) = 1 / (halfHeight * aspect);
  projection.at(1, 1) = 1 / halfHeight;
  projection.at(2, 2) = (kFar + kNear) / (kFar - kNear);
  projection.at(2, 3) = -2 * kFar * kNear / (kFar - kNear);
  projection.at(3, 2) = 1;
  return projection * view;
}

// Screen pixels (origin bottom-left) to clip space.
Mat4 pixelsToClip(Vec2 screen) {
  return translation({-1, -1, 0}) * scaling({2 / screen.x, 2 / screen.y, 1});
}

Mat4 rectTransform(const Rect& rect) {
  return translation({rect.x, rect.y, 0}) * scaling({rect.width, rect.height, 1});
}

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

Result<GLuint> compileShader(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char info[1024] = {};
  glGetShaderInfoLog(shader, sizeof info, nullptr, info);
  glDeleteShader(shader);
  return fail(std::string("OpenGL: a shader does not compile: ") + info);
}

std::string glErrorText(GLenum code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", code);
  return text;
}

bool drawable(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.pixels.size() ==
             static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
}

GLuint uploadPicture(const Picture& picture) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, picture.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// Where a picture lands when it covers the screen with its aspect kept: scaled until it fills
// both sides, centred, the overflow past the screen's edges cut off.
Rect coverRect(const Picture& picture, Vec2 screen) {
  float s = std::max(screen.x / static_cast<float>(picture.width),
                     screen.y / static_cast<float>(picture.height));
  float width = s * static_cast<float>(picture.width);
  float height = s * static_cast<float>(picture.height);
  return {(screen.x - width) / 2, (screen.y - height) / 2, width, height};
}

// Where a picture lands when it fits inside `box` with its aspect kept: as large as it fits,
// centred, the rest of the box left uncovered.
Rect fitRect(const Picture& picture, const Rect& box) {
  float s = std::min(box.width / static_cast<float>(picture.width),
                     box.height / static_cast<float>(picture.height));
  float width = s * static_cast<float>(picture.width);
  float height = s * static_cast<float>(picture.height);
  return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

using TextKey = std::tuple<std::string, float, float, float, float, float, int, int>;
// An icon: its name, side in pixels, turn in steps of kIconStep degrees, and colour.
using IconKey = std::tuple<std::string, int, int, float, float, float, float>;
constexpr float kIconStep = 5.0f;

// How far an object is turned in the screen's plane, in degrees counter-clockwise.
float screenTurn(const Object& object) {
  Vec3 right = object.rotation().rotate({1, 0, 0});
  return std::atan2(right.y, right.x) / kDegrees;
}

}  // namespace

// GL objects of one renderer; they live in its context.
struct GlRenderer::Gl {
  GLuint program = 0;
  GLint transform = -1;
  GLint tint = -1;
  GLint textured = -1;
  GLuint quadArray = 0;
  GLuint quadBuffer = 0;

  // Keyed by the picture's address; the weak pointer tells a picture that went away (its address
  // may come back for another one) from the one the texture was made of.
  struct PictureTexture {
    std::weak_ptr<const Picture> picture;
    GLuint texture = 0;
  };
  std::unordered_map<const Picture*, PictureTexture> pictures;

  struct MeshBuffers {
    std::weak_ptr<const Mesh> mesh;
    GLuint array = 0;
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei count = 0;
  };
  std::unordered_map<const Mesh*, MeshBuffers> meshes;

  // A text that could not be rasterised keeps texture 0, so its error is logged once.
  struct TextTexture {
    GLuint texture = 0;
    bool used = false;
  };
  std::map<TextKey, TextTexture> texts;
  std::map<IconKey, TextTexture> icons;

  // The camera picture changes every frame: one texture is filled again rather than one made
  // for each picture.
  std::weak_ptr<const Picture> backdrop;
  GLuint backdropTexture = 0;
  int backdropWidth = 0;
  int backdropHeight = 0;

  ~Gl() {
    if (backdropTexture != 0) glDeleteTextures(1, &backdropTexture);
    for (auto& [_, t] : pictures) glDeleteTextures(1, &t.texture);
    for (auto& [_, m] : meshes) deleteMesh(m);
    for (auto& [_, t] : texts)
      if (t.texture != 0) glDeleteTextures(1, &t.texture);
    for (auto& [_, t] : icons)
      if (t.texture != 0) glDeleteTextures(1, &t.texture);
    if (quadBuffer != 0) glDeleteBuffers(1, &quadBuffer);
    if (quadArray != 0) glDeleteVertexArrays(1, &quadArray);
    if (program != 0) glDeleteProgram(program);
  }

  static void deleteMesh(const MeshBuffers& m) {
    glDeleteBuffers(1, &m.vertices);
    glDeleteBuffers(1, &m.indices);
    glDeleteVertexArrays(1, &m.array);
  }

  Result<void> setUp() {
    auto vertex = compileShader(GL_VERTEX_SHADER, kVertexShader);
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!fragment) {
      glDeleteShader(*vertex);
      return std::unexpected(fragment.error());
    }
    program = glCreateProgram();
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    glLinkProgram(program);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) return fail("OpenGL: the shader program does not link");
    transform = glGetUniformLocation(program, "transform");
    tint = glGetUniformLocation(program, "tint");
    textured = glGetUniformLocation(program, "textured");
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "picture"), 0);

    const float quad[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    glGenVertexArrays(1, &quadArray);
    glGenBuffers(1, &quadBuffer);
    glBindVertexArray(quadArray);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    describeVertices();
    glBindVertexArray(0);
    return {};
  }

  // Vertices are interleaved: position x y z, then u v.
  static void describeVertices() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
  }

  // Frees what belongs to pictures and meshes that went away.
  void sweep() {
    std::erase_if(pictures, [](auto& entry) {
      if (!entry.second.picture.expired()) return false;
      glDeleteTextures(1, &entry.second.texture);
      return true;
    });
    std::erase_if(meshes, [](auto& entry) {
      if (!entry.second.mesh.expired()) return false;
      deleteMesh(entry.second);
      return true;
    });
  }

  GLuint pictureTexture(const std::shared_ptr<const Picture>& picture) {
    if (!picture || !drawable(*picture)) return 0;
    auto it = pictures.find(picture.get());
    if (it != pictures.end()) {
      if (it->second.picture.lock() == picture) return it->second.texture;
      glDeleteTextures(1, &it->second.texture);
      pictures.erase(it);
    }
    GLuint texture = uploadPicture(*picture);
    pictures[picture.get()] = PictureTexture{picture, texture};
    return texture;
  }

  GLuint backdropFor(const std::shared_ptr<const Picture>& picture) {
    if (backdrop.lock() == picture) return backdropTexture;
    backdrop = picture;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (backdropTexture != 0 && backdropWidth == picture->width &&
        backdropHeight == picture->height) {
      glBindTexture(GL_TEXTURE_2D, backdropTexture);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture->width, picture->height, GL_RGBA,
                      GL_UNSIGNED_BYTE, picture->pixels.data());
      return backdropTexture;
    }
    if (backdropTexture != 0) glDeleteTextures(1, &backdropTexture);
    backdropTexture = uploadPicture(*picture);
    backdropWidth = picture->width;
    backdropHeight = picture->height;
    return backdropTexture;
  }

  const MeshBuffers* meshBuffers(const std::shared_ptr<const Mesh>& mesh) {
    auto it = meshes.find(mesh.get());
    if (it != meshes.end()) {
      if (it->second.mesh.lock() == mesh) return &it->second;
      deleteMesh(it->second);
      meshes.erase(it);
    }
    std::size_t count = mesh->positions.size();
    bool withUvs = mesh->uvs.size() == count;
    std::vector<float> vertices;
    vertices.reserve(count * 5);
    for (std::size_t i = 0; i < count; ++i) {
      Vec3 p = mesh->positions[i];
      Vec2 uv = withUvs ? mesh->uvs[i] : Vec2{};
      vertices.insert(vertices.end(), {p.x, p.y, p.z, uv.x, uv.y});
    }
    // An index past the vertices would read outside the buffer; such a mesh is not drawn.
    std::vector<std::uint32_t> indices;
    indices.reserve(mesh->indices.size());
    for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
      if (mesh->indices[i] < count && mesh->indices[i + 1] < count && mesh->indices[i + 2] < count)
        indices.insert(indices.end(),
                       {mesh->indices[i], mesh->indices[i + 1], mesh->indices[i + 2]});
    }
    MeshBuffers m{mesh, 0, 0, 0, static_cast<GLsizei>(indices.size())};
    glGenVertexArrays(1, &m.array);
    glGenBuffers(1, &m.vertices);
    glGenBuffers(1, &m.indices);
    glBindVertexArray(m.array);
    glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    describeVertices();
    glBindVertexArray(0);
    return &(meshes[mesh.get()] = m);
  }

  void setDraw(const Mat4& matrix, Color color, GLuint texture) {
    glUniformMatrix4fv(transform, 1, GL_FALSE, matrix.m.data());
    glUniform4f(tint, color.r, color.g, color.b, color.a);
    glUniform1i(textured, texture != 0 ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, texture);
  }

  void drawQuad(const Mat4& toClip, const Rect& rect, Color color, GLuint texture) {
    if (rect.width <= 0 || rect.height <= 0) return;
    setDraw(toClip * rectTransform(rect), color, texture);
    glBindVertexArray(quadArray);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  }
};

Result<std::unique_ptr<GlRenderer>> GlRenderer::createHeadless(Runtime& runtime,
                                                               TextRasterizer text) {
  auto surface = EglSurface::create();
  if (!surface) return std::unexpected(surface.error());
  return create(runtime, std::move(text), std::move(*surface));
}

Result<std::unique_ptr<GlRenderer>> GlRenderer::create(Runtime& runtime, TextRasterizer text,
                                                       std::unique_ptr<RenderSurface> surface) {
  std::unique_ptr<GlRenderer> renderer(
      new GlRenderer(runtime, std::move(text), std::move(surface)));
  if (auto current = renderer->surface_->makeCurrent(); !current)
    return std::unexpected(current.error());
  if (auto ready = renderer->gl_->setUp(); !ready) return std::unexpected(ready.error());
  return renderer;
}

GlRenderer::GlRenderer(Runtime& runtime, TextRasterizer text,
                       std::unique_ptr<RenderSurface> surface)
    : runtime_(runtime),
      text_(std::move(text)),
      surface_(std::move(surface)),
      gl_(std::make_unique<Gl>()) {}

GlRenderer::~GlRenderer() {
  // The GL objects can only be deleted in their own context.
  (void)surface_->makeCurrent();
  gl_.reset();
}

std::size_t GlRenderer::pictureTextureCount() const {
  return gl_->pictures.size();
}

std::size_t GlRenderer::textTextureCount() const {
  return static_cast<std::size_t>(std::ranges::count_if(
      gl_->texts, [](const auto& entry) { return entry.second.texture != 0; }));
}

Result<void> GlRenderer::draw() {
  Vec2 size = runtime_.screenSize();
  int width = static_cast<int>(std::lround(size.x));
  int height = static_cast<int>(std::lround(size.y));
  if (auto current = surface_->makeCurrent(); !current) return current;
  if (auto bound = surface_->bindFrame(width, height); !bound) return bound;
  Gl& gl = *gl_;
  gl.sweep();

  glViewport(0, 0, width, height);
  // The frame stays opaque: only colour channels are written after the clear.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glUseProgram(gl.program);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // The camera's picture goes under everything; the 3D pass then starts on a clear depth buffer.
  if (auto backdrop = runtime_.cameraBackdrop(); backdrop && drawable(*backdrop)) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    gl.drawQuad(pixelsToClip(size), coverRect(*backdrop, size), kWhite, gl.backdropFor(backdrop));
    glClear(GL_DEPTH_BUFFER_BIT);
  }

  const Scene& scene = runtime_.scene();
  if (const Camera* camera = Camera::main(scene)) {
    Mat4 toClip = worldToClip(*camera, size);
    Quat toEye = camera->object().rotation().inverse();
    Vec3 eye = camera->object().position();
    struct Item {
      const MeshRenderer* renderer;
      float depth;
    };
    std::vector<Item> opaque, transparent;
    for (const MeshRenderer* r : scene.findComponents<MeshRenderer>(Inactive::Skip)) {
      if (!r->enabled() || !r->mesh || r->mesh->indices.empty()) continue;
      float depth = toEye.rotate(r->object().position() - eye).z;
      (r->material.transparent ? transparent : opaque).push_back({r, depth});
    }
    std::ranges::stable_sort(transparent, std::ranges::greater{}, &Item::depth);
    auto drawMesh = [&](const MeshRenderer& r) {
      const Gl::MeshBuffers* buffers = gl.meshBuffers(r.mesh);
      gl.setDraw(toClip * objectToWorld(r.object()), r.material.color,
                 gl.pictureTexture(r.material.mainTexture));
      glBindVertexArray(buffers->array);
      glDrawElements(GL_TRIANGLES, buffers->count, GL_UNSIGNED_INT, nullptr);
    };
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    for (const Item& item : opaque) drawMesh(*item.renderer);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    for (const Item& item : transparent) drawMesh(*item.renderer);
    glDepthMask(GL_TRUE);
  }

  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  for (auto& [_, t] : gl.texts) t.used = false;
  for (auto& [_, t] : gl.icons) t.used = false;
  Mat4 toClip = pixelsToClip(size);
  // Icons are drawn centred in their rect, square, turned as their object is; a name with no
  // icon draws nothing.
  auto drawIcon = [&](const Rect& rect, const std::string& name, Color c, const Object& object) {
    int side = static_cast<int>(std::lround(std::min(rect.width, rect.height)));
    if (side <= 0 || name.empty()) return;
    int step = static_cast<int>(std::lround(screenTurn(object) / kIconStep));
    IconKey key{name, side, step, c.r, c.g, c.b, c.a};
    auto it = gl.icons.find(key);
    if (it == gl.icons.end()) {
      Gl::TextTexture made;
      if (auto picture = iconPicture(name, side, static_cast<float>(step) * kIconStep, c))
        made.texture = uploadPicture(*picture);
      it = gl.icons.emplace(std::move(key), made).first;
    }
    it->second.used = true;
    if (it->second.texture == 0) return;
    Rect square{rect.x + (rect.width - static_cast<float>(side)) / 2,
                rect.y + (rect.height - static_cast<float>(side)) / 2, static_cast<float>(side),
                static_cast<float>(side)};
    gl.drawQuad(toClip, square, kWhite, it->second.texture);
  };
  auto drawText = [&](const Rect& rect, const std::string& text, float pixelSize, Color color) {
    if (!text_ || text.empty()) return;
    int boxWidth = static_cast<int>(std::lround(rect.width));
    int boxHeight = static_cast<int>(std::lround(rect.height));
    if (boxWidth <= 0 || boxHeight <= 0) return;
    TextKey key{text, pixelSize, color.r, color.g, color.b, color.a, boxWidth, boxHeight};
    auto it = gl.texts.find(key);
    if (it == gl.texts.end()) {
      Gl::TextTexture made;
      auto picture = text_(TextDraw{text, boxWidth, boxHeight, pixelSize, color});
      if (!picture)
        runtime_.log().error("renderer: text \"" + text + "\": " + picture.error().message);
      else if (drawable(*picture))
        made.texture = uploadPicture(*picture);
      it = gl.texts.emplace(std::move(key), made).first;
    }
    it->second.used = true;
    if (it->second.texture != 0) gl.drawQuad(toClip, rect, kWhite, it->second.texture);
  };
  auto drawGraphics = [&](const Object& object) {
    const auto* place = object.getComponent<RectTransform>();
    if (place == nullptr) return;
    Rect rect = place->worldRect();
    for (const auto& component : object.components()) {
      if (!component->enabled()) continue;
      if (const auto* image = dynamic_cast<const Image*>(component.get())) {
        gl.drawQuad(toClip, rect, image->color, 0);
      } else if (const auto* raw = dynamic_cast<const RawImage*>(component.get())) {
        // Without a picture the panel shows its icon in its colour, or its colour alone; a
        // picture that keeps its aspect shows nothing until it has one (a video before its
        // first frame).
        bool picture = raw->texture && drawable(*raw->texture);
        if (!picture && !raw->icon.empty())
          drawIcon(rect, raw->icon, raw->color, object);
        else if (raw->preserveAspect && picture)
          gl.drawQuad(toClip, fitRect(*raw->texture, rect), raw->color,
                      gl.pictureTexture(raw->texture));
        else if (!raw->preserveAspect)
          gl.drawQuad(toClip, rect, raw->color, gl.pictureTexture(raw->texture));
      } else if (const auto* text = dynamic_cast<const Text*>(component.get())) {
        if (!text->text.empty() && text->backdrop.a > 0) gl.drawQuad(toClip, rect, text->backdrop, 0);
        drawText(rect, text->text, text->pixelSize(), text->color);
      } else if (const auto* field = dynamic_cast<const InputField*>(component.get())) {
        bool empty = field->text.empty();
        drawText(rect, empty ? field->placeholder : field->text, rect.height * kInputTextShare,
                 empty ? kPlaceholderColor : kInputTextColor);
      } else if (const auto* icon = dynamic_cast<const VectorIcon*>(component.get())) {
        drawIcon(rect, icon->icon, icon->color, object);
      }
    }
  };
  // Depth first in hierarchy order, a parent under its children. A nested canvas is drawn in
  // its own turn, not inside its parent's.
  auto drawTree = [&](auto& self, const Object& object, bool root) -> void {
    if (!object.activeSelf()) return;
    if (!root) {
      const auto* nested = object.getComponent<Canvas>();
      if (nested != nullptr && nested->enabled()) return;
    }
    drawGraphics(object);
    for (const auto& child : object.children()) self(self, *child, false);
  };
  std::vector<const Canvas*> canvases;
  for (const Canvas* canvas : scene.findComponents<Canvas>(Inactive::Skip))
    if (canvas->enabled()) canvases.push_back(canvas);
  std::ranges::stable_sort(canvases, {}, &Canvas::sortingOrder);
  for (const Canvas* canvas : canvases) drawTree(drawTree, canvas->object(), true);

  auto unused = [](auto& entry) {
    if (entry.second.used) return false;
    if (entry.second.texture != 0) glDeleteTextures(1, &entry.second.texture);
    return true;
  };
  std::erase_if(gl.texts, unused);
  std::erase_if(gl.icons, unused);
  glBindVertexArray(0);
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail("OpenGL: drawing the frame failed (error " + glErrorText(error) + ")");
  drawnFrame_ = runtime_.clock().frameCount();
  drawnWidth_ = width;
  drawnHeight_ = height;
  surface_->present();
  return {};
}

Result<Picture> GlRenderer::readFrame() {
  Vec2 size = runtime_.screenSize();
  int width = static_cast<int>(std::lround(size.x));
  int height = static_cast<int>(std::lround(size.y));
  if (drawnFrame_ != runtime_.clock().frameCount() || drawnWidth_ != width ||
      drawnHeight_ != height) {
    if (auto drawn = draw(); !drawn) return std::unexpected(drawn.error());
  }
  if (auto current = surface_->makeCurrent(); !current) return std::unexpected(current.error());
  if (auto bound = surface_->bindFrame(width, height); !bound)
    return std::unexpected(bound.error());
  Picture frame{width, height, {}};
  std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottomUp(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return fail("OpenGL: reading the frame failed (error " + glErrorText(error) + ")");
  frame.pixels.resize(bottomUp.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(bottomUp.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                frame.pixels.data() + static_cast<std::size_t>(y) * row);
  return frame;
}

}  // namespace ovrenta
