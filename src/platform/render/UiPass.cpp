#include "platform/render/UiPass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/render/Icons.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/VectorIcon.h"

namespace ovrenta {

namespace {

// Input fields carry no font size: their text fills a good part of the field's height.
constexpr float kInputTextShare = 0.4f;
constexpr Color kInputTextColor{0, 0, 0, 1};
constexpr Color kPlaceholderColor{0.5f, 0.5f, 0.5f, 1};
constexpr Color kWhite{1, 1, 1, 1};
// Icons are rasterised again for every this many degrees they turn.
constexpr float kIconStep = 5.0f;

// How far an object is turned in the screen's plane, in degrees counter-clockwise.
float screenTurn(const Object& object) {
  Vec3 right = object.rotation().rotate({1, 0, 0});
  return std::atan2(right.y, right.x) / kGlDegrees;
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

}  // namespace

std::size_t UiPass::textTextureCount() const {
  return static_cast<std::size_t>(std::ranges::count_if(
      texts_, [](const auto& entry) { return static_cast<bool>(entry.second.texture); }));
}

void UiPass::draw(GlDrawing& drawing, const Scene& scene, Vec2 screen) {
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  for (auto& [_, t] : texts_) t.used = false;
  for (auto& [_, t] : icons_) t.used = false;
  drawing_ = &drawing;
  toClip_ = pixelsToClip(screen);
  std::vector<const Canvas*> canvases;
  for (const Canvas* canvas : scene.findComponents<Canvas>(Inactive::Skip))
    if (canvas->enabled()) canvases.push_back(canvas);
  std::ranges::stable_sort(canvases, {}, &Canvas::sortingOrder);
  for (const Canvas* canvas : canvases) drawTree(canvas->object(), true);
  drawing_ = nullptr;
  auto unused = [](const auto& entry) { return !entry.second.used; };
  std::erase_if(texts_, unused);
  std::erase_if(icons_, unused);
}

// Depth first in hierarchy order, a parent under its children. A nested canvas is drawn in
// its own turn, not inside its parent's.
void UiPass::drawTree(const Object& object, bool root) {
  if (!object.activeSelf()) return;
  if (!root) {
    const auto* nested = object.getComponent<Canvas>();
    if (nested != nullptr && nested->enabled()) return;
  }
  drawGraphics(object);
  for (const auto& child : object.children()) drawTree(*child, false);
}

void UiPass::drawGraphics(const Object& object) {
  const auto* place = object.getComponent<RectTransform>();
  if (place == nullptr) return;
  Rect rect = place->worldRect();
  for (const auto& component : object.components()) {
    if (!component->enabled()) continue;
    if (const auto* image = dynamic_cast<const Image*>(component.get())) {
      drawing_->drawQuad(toClip_, rect, image->color, 0);
    } else if (const auto* raw = dynamic_cast<const RawImage*>(component.get())) {
      // Without a picture the panel shows its icon in its colour, or its colour alone; a
      // picture that keeps its aspect shows nothing until it has one (a video before its
      // first frame).
      bool picture = raw->texture && drawable(*raw->texture);
      if (!picture && !raw->icon.empty()) {
        drawIcon(rect, raw->icon, raw->color, object);
        continue;
      }
      if (raw->preserveAspect && !picture) continue;
      // A premultiplied picture is blended as the 3D pass blends one, its tint premultiplied
      // to match.
      Color tint = raw->color;
      bool premultiplied = picture && raw->premultiplied;
      if (premultiplied) {
        tint = {tint.r * tint.a, tint.g * tint.a, tint.b * tint.a, tint.a};
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      }
      drawing_->drawQuad(toClip_, raw->preserveAspect ? fitRect(*raw->texture, rect) : rect, tint,
                         drawing_->pictureTexture(raw->texture));
      if (premultiplied) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else if (const auto* text = dynamic_cast<const Text*>(component.get())) {
      // A backdrop keeps a message readable over whatever panel is under it.
      if (!text->text.empty() && text->backdrop.a > 0)
        drawing_->drawQuad(toClip_, rect, text->backdrop, 0);
      drawText(rect, text->text, text->pixelSize(), text->color, false, TextCaret::None,
               text->minPixelSize());
    } else if (const auto* field = dynamic_cast<const InputField*>(component.get())) {
      bool empty = field->text.empty();
      // The field that has the typing shows where it goes.
      const TextCaret caret = !field->focused ? TextCaret::None
                              : empty         ? TextCaret::BeforeText
                                              : TextCaret::AfterText;
      drawText(rect, empty ? field->placeholder : field->text, rect.height * kInputTextShare,
               empty ? kPlaceholderColor : kInputTextColor, true, caret);
    } else if (const auto* icon = dynamic_cast<const VectorIcon*>(component.get())) {
      drawIcon(rect, icon->icon, icon->color, object);
    }
  }
}

void UiPass::drawText(const Rect& rect, const std::string& text, float pixelSize, Color color,
                      bool oneLineShowingEnd, TextCaret caret, float minPixelSize) {
  if (!text_ || (text.empty() && caret == TextCaret::None)) return;
  int boxWidth = static_cast<int>(std::lround(rect.width));
  int boxHeight = static_cast<int>(std::lround(rect.height));
  if (boxWidth <= 0 || boxHeight <= 0) return;
  TextKey key{text,        pixelSize, color.r,   color.g,           color.b,
              color.a,     boxWidth,  boxHeight, oneLineShowingEnd, static_cast<int>(caret),
              minPixelSize};
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    Rasterised made;
    auto picture = text_(TextDraw{text, boxWidth, boxHeight, pixelSize, color, oneLineShowingEnd,
                                  caret, kInputTextColor, minPixelSize});
    if (!picture)
      log_.error("renderer: text \"" + text + "\": " + picture.error().message);
    else if (drawable(*picture))
      made.texture = uploadPicture(*picture);
    it = texts_.emplace(std::move(key), std::move(made)).first;
  }
  it->second.used = true;
  if (it->second.texture) drawing_->drawQuad(toClip_, rect, kWhite, it->second.texture.get());
}

// Icons are drawn centred in their rect, square, turned as their object is; a name with no icon
// draws nothing.
void UiPass::drawIcon(const Rect& rect, const std::string& name, Color c, const Object& object) {
  int side = static_cast<int>(std::lround(std::min(rect.width, rect.height)));
  if (side <= 0 || name.empty()) return;
  int step = static_cast<int>(std::lround(screenTurn(object) / kIconStep));
  IconKey key{name, side, step, c.r, c.g, c.b, c.a};
  auto it = icons_.find(key);
  if (it == icons_.end()) {
    Rasterised made;
    if (auto picture = iconPicture(name, side, static_cast<float>(step) * kIconStep, c))
      made.texture = uploadPicture(*picture);
    it = icons_.emplace(std::move(key), std::move(made)).first;
  }
  it->second.used = true;
  if (!it->second.texture) return;
  Rect square{rect.x + (rect.width - static_cast<float>(side)) / 2,
              rect.y + (rect.height - static_cast<float>(side)) / 2, static_cast<float>(side),
              static_cast<float>(side)};
  drawing_->drawQuad(toClip_, square, kWhite, it->second.texture.get());
}

}  // namespace ovrenta
