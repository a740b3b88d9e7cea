#pragma once

// The retained UI model that layouts wire: rectangles, canvas, graphics and
// controls. Drawing belongs to the renderer; this is the state it draws, the
// hit-testing for taps, and what scene dumps show.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Math.h"
#include "platform/media/Picture.h"

namespace ovrenta {

enum class Axis { Horizontal, Vertical };

// Place and size of a UI object relative to its parent's rectangle: anchors
// as fractions of the parent, a pivot, a position of the pivot from the
// anchors, and a size added to the anchors' span.
class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};

  // The rectangle in screen pixels, origin bottom-left, from the parents' rectangles.
  Rect worldRect() const;
  // Size from the anchors and sizeDelta within the parent's rectangle.
  Vec2 size() const;
  // Makes the size along `axis` equal `size` with the anchors as they are.
  void setSizeWithCurrentAnchors(Axis axis, float size);
  RectTransform* parentRect() const;
  void dump(nlohmann::json& out) const override;

  Rect lastRect{};  // as of the last layout pass, for change notification
  bool laidOut = false;
};

// A UI root: its rectangle is the screen.
class Canvas : public Component {
 public:
  int sortingOrder = 0;
  void dump(nlohmann::json& out) const override;
};

class Text : public Component {
 public:
  std::string text;
  float fontSize = 32;
  Color color{0, 0, 0, 1};
  bool raycastTarget = false;
  void dump(nlohmann::json& out) const override;
};

// A plain coloured panel (backgrounds, overlays that catch taps).
class Image : public Component {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  void dump(nlohmann::json& out) const override;
};

// Shows a decoded picture.
class RawImage : public Component {
 public:
  std::shared_ptr<const Picture> texture;
  std::string textureSource;  // where the picture came from, for dumps
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  void setTexture(std::shared_ptr<const Picture> picture, std::string source);
  void dump(nlohmann::json& out) const override;
};

// An operation wired in a layout: "Object/Class.method" with an optional argument.
struct UiAction {
  Component* target = nullptr;
  std::string method;
  nlohmann::json argument;
  std::string text;  // as written, for dumps
};

Result<std::vector<UiAction>> parseActions(const nlohmann::json& j, const ObjectResolver& resolve);
void remapActions(std::vector<UiAction>& actions, const ObjectMap& map);

class Button : public Component {
 public:
  bool interactable = true;
  std::vector<UiAction> onTap;
  // Actions added by code, after the wired ones.
  void addListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void removeAllListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }
  void tap();
  void dump(nlohmann::json& out) const override;

 private:
  std::vector<std::function<void()>> listeners_;
};

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;
  void dump(nlohmann::json& out) const override;
};

// A menu of labelled options; choosing one runs the wired actions with its index.
class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  int value = 0;
  std::vector<UiAction> onValueChanged;
  void addListener(std::function<void(int)> listener) { listeners_.push_back(std::move(listener)); }
  void select(int index);
  std::string selectedLabel() const;
  void dump(nlohmann::json& out) const override;

 private:
  std::vector<std::function<void(int)>> listeners_;
};

enum class AspectMode {
  None,
  WidthControlsHeight,
  HeightControlsWidth,
  FitInParent,
  EnvelopeParent
};

// Keeps the object's rectangle at a width-to-height ratio.
class AspectRatioFitter : public Component {
 public:
  float aspectRatio = 1;
  std::string aspectMode = "FitInParent";
  AspectMode mode() const;
  void apply();
  void dump(nlohmann::json& out) const override;
};

// Places the active children in rows of equal cells, top-left first.
class GridLayoutGroup : public Component {
 public:
  Vec2 cellSize{100, 100};
  Vec2 spacing{};
  float paddingLeft = 0, paddingTop = 0;
  void apply();
  void dump(nlohmann::json& out) const override;
};

class VectorIcon : public Component {
 public:
  Color color{1, 1, 1, 1};
  std::string icon;
  void dump(nlohmann::json& out) const override;
};

// Parameters of an animation controller; the panels' open and close
// animations read "isOpen".
class Animator : public Component {
 public:
  void setBool(const std::string& name, bool value);
  bool getBool(const std::string& name) const;
  void dump(nlohmann::json& out) const override;
  std::map<std::string, bool> bools;
};

// Shows the runtime's current toast in the first Text below it.
class ToastView : public Component {
 public:
  void update() override;
};

}  // namespace ovrenta
