#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/media/Picture.h"
#include "platform/render/GlMatrix.h"
#include "platform/render/GlObjects.h"
#include "platform/system/Error.h"

namespace ovrenta {

// A picture the renderer can upload: a size and RGBA pixels to match.
bool drawable(const Picture& picture);
// How a texture is made of a picture.
enum class TextureUse {
  // Shown as it is: filtered linearly, clamped at its edges.
  Flat,
  // A model's colour: sRGB, read linear; repeated and mipmapped.
  Colour,
  // A model's numbers (normals, metal and roughness, occlusion): repeated and mipmapped.
  Data,
};

// A new texture holding the picture, top row first.
GlTexture uploadPicture(const Picture& picture, TextureUse use = TextureUse::Flat);
// Puts a picture of the texture's size into a texture made by uploadPicture with the same use.
void reuploadPicture(const GlTexture& texture, const Picture& picture,
                     TextureUse use = TextureUse::Flat);
// Describes the bound vertex array's buffer: interleaved position x y z, then u v.
void describePositionUv();
// A program of the two shaders, linked; the error says which stage failed and why.
Result<GlProgram> linkProgram(const char* vertexSource, const char* fragmentSource);

// What every pass draws with, in one context: the flat program (a tint, times a picture when
// one is bound), the unit quad, and the textures of the pictures drawn.
class GlDrawing {
 public:
  Result<void> setUp();

  // Frees the textures of pictures that went away. Those that went away since the last sweep
  // are kept until the next one for new pictures of their size, which is how a video's frames
  // replace one another without a texture made and deleted for each.
  void sweep();
  // The texture of a live picture, uploaded the first time it is drawn; 0 when there is none.
  GLuint pictureTexture(const std::shared_ptr<const Picture>& picture,
                        TextureUse use = TextureUse::Flat);
  std::size_t pictureTextureCount() const { return pictures_.size(); }

  // Makes the flat program current, with its texture unit.
  void use() const;
  void setDraw(const Mat4& matrix, Color color, GLuint texture) const;
  // The unit quad placed over `rect` (ignored when empty), in the space `toClip` maps.
  void drawQuad(const Mat4& toClip, const Rect& rect, Color color, GLuint texture) const;

 private:
  GlProgram program_;
  GLint transform_ = -1;
  GLint tint_ = -1;
  GLint textured_ = -1;
  GlVertexArray quadArray_;
  GlBuffer quadBuffer_;

  // Keyed by the picture's address; the weak pointer tells a picture that went away (its address
  // may come back for another one) from the one the texture was made of.
  struct PictureTexture {
    std::weak_ptr<const Picture> picture;
    GlTexture texture;
    int width = 0;
    int height = 0;
    TextureUse use = TextureUse::Flat;
  };
  std::map<std::pair<const Picture*, TextureUse>, PictureTexture> pictures_;
  std::vector<PictureTexture> spare_;
};

}  // namespace ovrenta
