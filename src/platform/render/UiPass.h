#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>

#include "platform/engine/Math.h"
#include "platform/engine/Scene.h"
#include "platform/render/GlDrawing.h"
#include "platform/render/GlObjects.h"
#include "platform/render/TextDraw.h"
#include "platform/system/Log.h"

namespace ovrenta {

class Object;

// The last pass: every enabled canvas in sorting order, each object under its children, in
// screen pixels. Texts and icons are rasterised once and kept while they are drawn every frame.
class UiPass {
 public:
  UiPass(const TextRasterizer& text, Log& log) : text_(text), log_(log) {}

  void draw(GlDrawing& drawing, const Scene& scene, Vec2 screen);
  // Texts that were rasterised and are held as textures.
  std::size_t textTextureCount() const;

 private:
  void drawTree(const Object& object, bool root);
  void drawGraphics(const Object& object);
  void drawText(const Rect& rect, const std::string& text, float pixelSize, Color color,
                bool oneLineShowingEnd = false, TextCaret caret = TextCaret::None,
                float minPixelSize = 0);
  void drawIcon(const Rect& rect, const std::string& name, Color color, const Object& object);

  const TextRasterizer& text_;
  Log& log_;
  // Set for the length of one draw.
  GlDrawing* drawing_ = nullptr;
  Mat4 toClip_;

  // A text that could not be rasterised keeps no texture, so its error is logged once.
  struct Rasterised {
    GlTexture texture;
    bool used = false;
  };
  using TextKey =
      std::tuple<std::string, float, float, float, float, float, int, int, bool, int, float>;
  // An icon: its name, side in pixels, turn in steps, and colour.
  using IconKey = std::tuple<std::string, int, int, float, float, float, float>;
  std::map<TextKey, Rasterised> texts_;
  std::map<IconKey, Rasterised> icons_;
};

}  // namespace ovrenta
