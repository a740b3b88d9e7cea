/*
 * Computes the UI model's rectangles and runs its controls. A rectangle is derived on each request
 * from anchors, pivot, offset and size, against the nearest parent rectangle or the screen. Grids
 * and aspect fitters work by rewriting those inputs, so a rectangle read before they have run can
 * be out of date. A button's tap or a dropdown's choice first runs the actions wired in the layout
 * and then the listeners added in code. The dump methods write out the state for inspection.
 */
#include "platform/ui/Widgets.h"

#include <algorithm>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"

namespace ovrenta {

namespace {
nlohmann::json toJson(Vec2 v) {
  return nlohmann::json::array({v.x, v.y});
}
nlohmann::json toJson(Color c) {
  return nlohmann::json::array({c.r, c.g, c.b, c.a});
}
nlohmann::json toJson(Rect r) {
  return nlohmann::json::array({r.x, r.y, r.width, r.height});
}
}  // namespace

// Objects without a rectangle are passed over. A canvas without one ends the search, and null then
// means that the screen is the parent.
RectTransform* RectTransform::parentRect() const {
  for (Object* p = object().parent(); p != nullptr; p = p->parent()) {
    if (auto* r = p->getComponent<RectTransform>()) return r;
    if (p->getComponent<Canvas>() != nullptr) return nullptr;
  }
  return nullptr;
}

// Walks up the parents on every call and caches nothing, so it reflects changes at once; keep the
// result when it is needed repeatedly.
Rect RectTransform::worldRect() const {
  Rect parent;
  if (RectTransform* p = parentRect()) {
    parent = p->worldRect();
  } else {
    Vec2 screen = runtime().screenSize();
    parent = Rect{0, 0, screen.x, screen.y};
  }
  // A canvas on this very object covers the screen.
  if (object().getComponent<Canvas>() != nullptr && parentRect() == nullptr) return parent;
  float minX = parent.x + anchorMin.x * parent.width;
  float maxX = parent.x + anchorMax.x * parent.width;
  float minY = parent.y + anchorMin.y * parent.height;
  float maxY = parent.y + anchorMax.y * parent.height;
  // The size is the span between the anchors plus sizeDelta. In a parent 1000 wide, anchors 0 and
  // 1 with a sizeDelta of -40 give 960; anchors both at 0.5 with 200 give 200.
  float w = (maxX - minX) + sizeDelta.x;
  float h = (maxY - minY) + sizeDelta.y;
  // The pivot sits at the anchors' reference point plus anchoredPosition.
  float refX = minX + (maxX - minX) * pivot.x + anchoredPosition.x;
  float refY = minY + (maxY - minY) * pivot.y + anchoredPosition.y;
  // Steps back from the pivot to the corner: a width of 200 with pivot 0.5 at x 500 starts at 400.
  return Rect{refX - pivot.x * w, refY - pivot.y * h, w, h};
}

Vec2 RectTransform::size() const {
  Rect r = worldRect();
  return {r.width, r.height};
}

// The inverse of the size formula in worldRect: it leaves anchors, pivot and position alone and
// solves for sizeDelta. In a parent 1000 wide with anchors 0 and 1, a new width of 300 stores
// -700.
void RectTransform::setSizeWithCurrentAnchors(Axis axis, float newSize) {
  Rect parent;
  if (RectTransform* p = parentRect()) {
    parent = p->worldRect();
  } else {
    Vec2 screen = runtime().screenSize();
    parent = Rect{0, 0, screen.x, screen.y};
  }
  if (axis == Axis::Horizontal) {
    sizeDelta.x = newSize - (anchorMax.x - anchorMin.x) * parent.width;
  } else {
    sizeDelta.y = newSize - (anchorMax.y - anchorMin.y) * parent.height;
  }
}

void RectTransform::dump(nlohmann::json& out) const {
  out["anchorMin"] = toJson(anchorMin);
  out["anchorMax"] = toJson(anchorMax);
  out["pivot"] = toJson(pivot);
  out["pos"] = toJson(anchoredPosition);
  out["size"] = toJson(sizeDelta);
  // The entries above are the inputs; this one is the computed result on screen.
  out["rect"] = toJson(worldRect());
}

void Canvas::dump(nlohmann::json& out) const {
  out["sortingOrder"] = sortingOrder;
}

void Text::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["color"] = toJson(color);
}

void Image::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
}

void RawImage::setTexture(std::shared_ptr<const Picture> picture, std::string source) {
  texture = std::move(picture);
  // Tests the member because the parameter has been moved from. Clearing the picture drops its
  // source too, so the two never disagree.
  textureSource = texture ? std::move(source) : std::string();
}

void RawImage::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
  if (texture) {
    out["texture"] = {
        {"source", textureSource}, {"width", texture->width}, {"height", texture->height}};
  } else {
    out["texture"] = nullptr;
  }
}

// The first bad entry fails the whole list, so a caller gets either every action or an error.
Result<std::vector<UiAction>> parseActions(const nlohmann::json& j, const ObjectResolver& resolve) {
  if (!j.is_array()) return fail("expected a list of actions");
  std::vector<UiAction> actions;
  for (const auto& e : j) {
    std::string text;
    nlohmann::json argument;
    if (e.is_string()) {
      text = e.get<std::string>();
    } else if (e.is_object() && e.contains("call") && e["call"].is_string()) {
      text = e["call"].get<std::string>();
      if (e.contains("arg")) argument = e["arg"];
    } else {
      return fail("an action is \"Object/Class.method\" or {\"call\": ..., \"arg\": ...}");
    }
    // The object path ends at the last '/', the class and method follow.
    std::size_t slash = text.rfind('/');
    std::size_t dot = text.rfind('.');
    // A dot before the last slash belongs to an object's name: "Page.1/Button" has no method and
    // is refused.
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
      return fail("action \"" + text + "\" is not Object/Class.method");
    std::string path = text.substr(0, slash);
    std::string kind = text.substr(slash + 1, dot - slash - 1);
    std::string method = text.substr(dot + 1);
    Object* target = resolve(path);
    if (target == nullptr) return fail("action \"" + text + "\": no object \"" + path + "\"");
    Component* component = nullptr;
    for (const auto& c : target->components()) {
      if (c->kind() == kind) component = c.get();
    }
    if (component == nullptr)
      return fail("action \"" + text + "\": object has no " + kind + " component");
    // The component's class must list the method, or the action is refused here and not when it
    // runs.
    const ComponentClass* cls = target->runtime().registry().find(kind);
    if (cls == nullptr || !cls->methods.contains(method))
      return fail("action \"" + text + "\": " + kind + " has no operation " + method);
    actions.push_back(UiAction{component, method, argument, text});
  }
  return actions;
}

void remapActions(std::vector<UiAction>& actions, const ObjectMap& map) {
  // Only the target changes; method, argument and the text for dumps stay as parsed.
  for (auto& a : actions) a.target = detail::remapComponent(a.target, map);
}

namespace {
void runActions(const std::vector<UiAction>& actions, const nlohmann::json* overrideArg) {
  for (const auto& a : actions) {
    // Skips an action without a target instead of ending the run.
    if (a.target == nullptr) continue;
    a.target->runtime().registry().call(*a.target, a.method,
                                        overrideArg != nullptr ? *overrideArg : a.argument);
  }
}
}  // namespace

void Button::tap() {
  // Checked once, before anything runs: an action that turns the button off does not stop the
  // remaining actions or the listeners.
  if (!interactable || !isActiveAndEnabled()) return;
  runtime().log().info("tap " + object().path());
  runActions(onTap, nullptr);
  // Copy: a listener may add or clear listeners.
  auto listeners = listeners_;
  for (auto& l : listeners) l();
}

void Button::dump(nlohmann::json& out) const {
  out["interactable"] = interactable;
  auto list = nlohmann::json::array();
  for (const auto& a : onTap) list.push_back(a.text);
  out["onTap"] = list;
  // Listeners are callbacks with no text form, so only their number is shown.
  out["listeners"] = listeners_.size();
}

void InputField::dump(nlohmann::json& out) const {
  out["text"] = text;
  out["placeholder"] = placeholder;
}

void Dropdown::select(int index) {
  // An index outside the options is ignored: the value stays and nobody is told.
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  // Set before the callbacks so that they read the new choice. Choosing the current index again
  // still notifies.
  value = index;
  nlohmann::json arg = index;
  // The chosen index replaces the arguments wired in the layout.
  runActions(onValueChanged, &arg);
  auto listeners = listeners_;
  for (auto& l : listeners) l(index);
}

std::string Dropdown::selectedLabel() const {
  // The range is checked again because a layout can set the value directly, without going through
  // select.
  return value >= 0 && value < static_cast<int>(options.size()) ? options[value] : std::string();
}

void Dropdown::dump(nlohmann::json& out) const {
  out["options"] = options;
  out["value"] = value;
}

AspectMode AspectRatioFitter::mode() const {
  if (aspectMode == "WidthControlsHeight") return AspectMode::WidthControlsHeight;
  if (aspectMode == "HeightControlsWidth") return AspectMode::HeightControlsWidth;
  if (aspectMode == "EnvelopeParent") return AspectMode::EnvelopeParent;
  if (aspectMode == "None") return AspectMode::None;
  // Any other string, a misspelt one included, falls back to fitting inside the parent.
  return AspectMode::FitInParent;
}

void AspectRatioFitter::apply() {
  auto* rect = object().getComponent<RectTransform>();
  // The ratio is width over height and a divisor below, so zero and negative values leave the
  // rectangle untouched.
  if (rect == nullptr || aspectRatio <= 0) return;
  AspectMode m = mode();
  if (m == AspectMode::None) return;
  if (m == AspectMode::WidthControlsHeight) {
    // With a width of 320 and a ratio of 1.6, the height becomes 200.
    rect->setSizeWithCurrentAnchors(Axis::Vertical, rect->size().x / aspectRatio);
    return;
  }
  if (m == AspectMode::HeightControlsWidth) {
    rect->setSizeWithCurrentAnchors(Axis::Horizontal, rect->size().y * aspectRatio);
    return;
  }
  // Fit or envelope the parent's rectangle, centred.
  Rect parent;
  if (RectTransform* p = rect->parentRect()) {
    parent = p->worldRect();
  } else {
    Vec2 s = runtime().screenSize();
    parent = Rect{0, 0, s.x, s.y};
  }
  float w = parent.width;
  float h = w / aspectRatio;
  bool tooTall = h > parent.height;
  // Starts from the full parent width and switches to full height when that breaks the mode. In a
  // 1000 by 500 parent with ratio 1, the first try is 1000 by 1000: fitting shrinks it to 500 by
  // 500, enveloping keeps it.
  if ((m == AspectMode::FitInParent && tooTall) || (m == AspectMode::EnvelopeParent && !tooTall)) {
    h = parent.height;
    w = h * aspectRatio;
  }
  rect->anchorMin = {0, 0};
  rect->anchorMax = {1, 1};
  rect->anchoredPosition = {};
  // With the anchors stretched, sizeDelta is the difference from the parent. The pivot is left as
  // it is and decides how that difference is shared between the sides, evenly at 0.5.
  rect->sizeDelta = {w - parent.width, h - parent.height};
}

void AspectRatioFitter::dump(nlohmann::json& out) const {
  out["aspectRatio"] = aspectRatio;
  out["aspectMode"] = aspectMode;
}

void GridLayoutGroup::apply() {
  auto* own = object().getComponent<RectTransform>();
  if (own == nullptr) return;
  Rect area = own->worldRect();
  float usable = area.width - paddingLeft;
  // Spacing is added once because n cells have only n - 1 gaps: 320 usable, cells of 100 and gaps
  // of 10 give 330 / 110 = 3 columns. At least one column keeps the division by columns below
  // valid.
  int columns = std::max(1, static_cast<int>((usable + spacing.x) / (cellSize.x + spacing.x)));
  int index = 0;
  for (const auto& child : object().children()) {
    // Hidden children, and those without a rectangle, take no cell, so the others close up.
    if (!child->activeSelf()) continue;
    auto* r = child->getComponent<RectTransform>();
    if (r == nullptr) continue;
    int col = index % columns;
    int row = index / columns;
    r->anchorMin = {0, 1};
    r->anchorMax = {0, 1};
    r->pivot = {0, 1};
    r->sizeDelta = cellSize;
    // Offsets count from the area's top left corner, with rows going down into negative y. With 3
    // columns, cells of 100, gaps of 10 and no padding, index 4 is column 1, row 1 and lands at
    // (110, -110).
    r->anchoredPosition = {paddingLeft + col * (cellSize.x + spacing.x),
                           -(paddingTop + row * (cellSize.y + spacing.y))};
    ++index;
  }
}

void GridLayoutGroup::dump(nlohmann::json& out) const {
  out["cellSize"] = toJson(cellSize);
  out["spacing"] = toJson(spacing);
}

void VectorIcon::dump(nlohmann::json& out) const {
  out["color"] = toJson(color);
  out["icon"] = icon;
}

void Animator::setBool(const std::string& name, bool value) {
  bools[name] = value;
}

// A name that was never set reads as false and is not added to the map.
bool Animator::getBool(const std::string& name) const {
  auto it = bools.find(name);
  return it != bools.end() && it->second;
}

void Animator::dump(nlohmann::json& out) const {
  out["bools"] = bools;
}

void ToastView::update() {
  const ToastMessage* toast = runtime().currentToast();
  auto* text = object().getComponentInChildren<Text>(Inactive::Include);
  // Without a toast the text is emptied, so an old message is not left behind.
  if (text != nullptr) text->text = toast != nullptr ? toast->text : std::string();
  for (const auto& child : object().children()) child->setActive(toast != nullptr);
}

}  // namespace ovrenta
