/*
 * Connects the UI components to the runtime's frame: one hook turns touches into taps, another
 * settles rectangles and tells components when theirs changed. A tap goes from handleTouches to
 * tapAt, where hitTest picks the topmost object that catches it, controlOf climbs to its button or
 * dropdown, and work operates that control. tap sends a named object down the same path but
 * explains why it could not be reached. The kinds and field names that layouts may use are
 * registered here too.
 */
#include "platform/ui/UiSystem.h"

#include <cmath>

#include "platform/engine/Runtime.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

// Both hooks capture this, so the object must stay at its address for as long as the runtime can
// call them.
UiSystem::UiSystem(Runtime& runtime) : runtime_(runtime) {
  runtime_.addHook(FramePhase::Input, [this] { handleTouches(); });
  runtime_.addHook(FramePhase::Layout, [this] { layout(); });
}

namespace {

// A field holding a list of actions, remapped when its object is copied.
template <typename T>
ClassBuilder<T>& actions(ClassBuilder<T>& builder, const std::string& name,
                         std::vector<UiAction> T::*member) {
  // The first callback reads the list from a layout; the second runs on a copy, whose actions
  // would otherwise still point at the components the original was wired to.
  return builder.custom(
      name,
      [name, member](T& c, const nlohmann::json& j, const ObjectResolver& r) -> Result<void> {
        auto parsed = parseActions(j, r);
        if (!parsed) return fail("field \"" + name + "\": " + parsed.error().message);
        // Reached only when the whole list parsed, so a bad entry leaves the member as it was.
        c.*member = std::move(*parsed);
        return {};
      },
      [member](T& c, const ObjectMap& m) { remapActions(c.*member, m); });
}

}  // namespace

// The strings are the names layouts write, so renaming one breaks the layouts that use it. Some
// differ from their members: "pos" sets anchoredPosition and "size" sets sizeDelta.
void UiSystem::registerKinds(ComponentRegistry& registry) {
  registry.add<RectTransform>("RectTransform")
      .field("anchorMin", &RectTransform::anchorMin)
      .field("anchorMax", &RectTransform::anchorMax)
      .field("pivot", &RectTransform::pivot)
      .field("pos", &RectTransform::anchoredPosition)
      .field("size", &RectTransform::sizeDelta)
      .field("maxWidth", &RectTransform::maxWidth);
  registry.add<Canvas>("Canvas")
      .field("sortingOrder", &Canvas::sortingOrder)
      .field("referenceResolution", &Canvas::referenceResolution)
      .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
  registry.add<Text>("Text")
      .field("text", &Text::text)
      .field("fontSize", &Text::fontSize)
      .field("minFontSize", &Text::minFontSize)
      .field("color", &Text::color)
      .field("raycastTarget", &Text::raycastTarget)
      .field("phrase", &Text::phrase)
      .field("backdrop", &Text::backdrop);
  registry.add<Image>("Image")
      .field("color", &Image::color)
      .field("raycastTarget", &Image::raycastTarget);
  registry.add<RawImage>("RawImage")
      .field("color", &RawImage::color)
      .field("raycastTarget", &RawImage::raycastTarget)
      .field("icon", &RawImage::icon)
      .field("preserveAspect", &RawImage::preserveAspect);
  actions(registry.add<Button>("Button").field("interactable", &Button::interactable), "onTap",
          &Button::onTap);
  actions(registry.add<InputField>("InputField")
              .field("text", &InputField::text)
              .field("placeholder", &InputField::placeholder)
              .field("placeholderPhrase", &InputField::placeholderPhrase),
          "onSubmit", &InputField::onSubmit);
  actions(registry.add<Dropdown>("Dropdown")
              .field("options", &Dropdown::options)
              .field("labels", &Dropdown::labels)
              .field("value", &Dropdown::value)
              .field("itemHeight", &Dropdown::itemHeight)
              .field("listWidth", &Dropdown::listWidth),
          "onValueChanged", &Dropdown::onValueChanged);
  registry.add<AspectRatioFitter>("AspectRatioFitter")
      .field("aspectRatio", &AspectRatioFitter::aspectRatio)
      .field("aspectMode", &AspectRatioFitter::aspectMode);
  registry.add<GridLayoutGroup>("GridLayoutGroup")
      .field("cellSize", &GridLayoutGroup::cellSize)
      .field("spacing", &GridLayoutGroup::spacing)
      .field("paddingLeft", &GridLayoutGroup::paddingLeft)
      .field("paddingTop", &GridLayoutGroup::paddingTop)
      .field("startCorner", &GridLayoutGroup::startCorner)
      .field("childAlignment", &GridLayoutGroup::childAlignment);
  registry.add<VectorIcon>("VectorIcon")
      .field("color", &VectorIcon::color)
      .field("icon", &VectorIcon::icon);
  registry.add<Animator>("Animator").field("showWith", &Animator::showWith);
  registry.add<ToastView>("ToastView");
}

void UiSystem::layout() {
  // One walk of the scene a frame; grids and fitters set rectangles before
  // any rectangle is compared with the last frame's.
  std::vector<GridLayoutGroup*> grids;
  std::vector<AspectRatioFitter*> fitters;
  // Plain pointers, gathered afresh in each pass and dropped at its end, so none is carried over
  // to a later frame.
  std::vector<RectTransform*> rects;
  runtime_.scene().forEachObject(
      [&](Object& o) {
        for (const auto& c : o.components()) {
          Component* component = c.get();
          if (auto* grid = dynamic_cast<GridLayoutGroup*>(component)) grids.push_back(grid);
          if (auto* fitter = dynamic_cast<AspectRatioFitter*>(component)) fitters.push_back(fitter);
          if (auto* rect = dynamic_cast<RectTransform*>(component)) rects.push_back(rect);
        }
      },
      Inactive::Skip);
  for (auto* grid : grids) grid->apply();
  for (auto* fitter : fitters) fitter->apply();
  for (auto* rect : rects) {
    Rect now = rect->worldRect();
    // Inactive objects are not visited and keep their old lastRect; once shown again they are
    // compared with that.
    if (rect->laidOut && now == rect->lastRect) continue;
    // The first pass over a rectangle only records it: with no earlier value there is no change to
    // report. A rectangle that a handler below moves after its own comparison is noticed in the
    // next pass.
    bool notify = rect->laidOut;
    rect->lastRect = now;
    rect->laidOut = true;
    if (!notify) continue;
    for (const auto& c : rect->object().components()) {
      if (c->isActiveAndEnabled()) c->onRectChanged();
    }
  }
}

namespace {
// An object can catch a tap without being a control: a plain overlay with raycastTarget on is hit,
// and with no button or dropdown at or above it the tap ends there instead of reaching what lies
// beneath.
bool catchesTaps(const Object& o) {
  // A toast only tells; a tap on it reaches what is under it.
  if (o.getComponentInParent<ToastView>() != nullptr) return false;
  if (auto* i = o.getComponent<Image>(); i != nullptr && i->raycastTarget && i->enabled())
    return true;
  if (auto* r = o.getComponent<RawImage>(); r != nullptr && r->raycastTarget && r->enabled())
    return true;
  if (auto* t = o.getComponent<Text>(); t != nullptr && t->raycastTarget && t->enabled())
    return true;
  // A button with no graphic of its own still takes taps on its rectangle.
  return o.getComponent<Button>() != nullptr || o.getComponent<InputField>() != nullptr ||
         o.getComponent<Dropdown>() != nullptr;
}

// The nearest canvas decides, so a nested canvas overrides the outer one; without a canvas the
// order is 0, the same as a canvas's default.
int canvasOrder(const Object& o) {
  for (const Object* p = &o; p != nullptr; p = p->parent()) {
    if (auto* c = p->getComponent<Canvas>()) return c->sortingOrder;
  }
  return 0;
}
}  // namespace

Object* UiSystem::hitTest(Vec2 point) const {
  // Draw order: depth first, later siblings over earlier ones, children over
  // parents, canvases by sorting order. The last hit is on top.
  Object* top = nullptr;
  int topOrder = 0;
  runtime_.scene().forEachObject(
      [&](Object& o) {
        auto* rect = o.getComponent<RectTransform>();
        if (rect == nullptr || !catchesTaps(o)) return;
        if (!rect->worldRect().contains(point)) return;
        int order = canvasOrder(o);
        // Equal orders go to the later object, which is drawn over the earlier. With orders 0, 5,
        // 0 in walk order, the second object wins: 5 >= 0 replaces the first, and 0 >= 5 fails for
        // the third.
        if (top == nullptr || order >= topOrder) {
          top = &o;
          topOrder = order;
        }
      },
      Inactive::Skip);
  return top;
}

Button* UiSystem::buttonAt(Vec2 point) const {
  Object* hit = hitTest(point);
  return hit != nullptr ? hit->getComponentInParent<Button>() : nullptr;
}

namespace {
// The control a tap on `o` works: the nearest button or dropdown at or above it.
Component* controlOf(const Object* o) {
  // Starts at the object itself and accepts null, so callers can pass a missed hit straight in.
  for (; o != nullptr; o = o->parent()) {
    if (auto* b = o->getComponent<Button>()) return b;
    if (auto* d = o->getComponent<Dropdown>()) return d;
  }
  return nullptr;
}

void work(Component& control) {
  if (auto* b = dynamic_cast<Button*>(&control)) {
    if (b->interactable) b->tap();
  } else if (auto* d = dynamic_cast<Dropdown*>(&control)) {
    d->toggle();
  }
}
}  // namespace

// Checks run from the object outwards, so the error names the first obstacle: hidden, no
// rectangle, nothing hit, covered, not interactable.
Result<void> UiSystem::tap(Object& object) {
  if (!object.activeInHierarchy()) return fail(object.path() + " is hidden");
  auto* rect = object.getComponent<RectTransform>();
  if (rect == nullptr) return fail(object.path() + " has no rectangle on screen");
  Vec2 at = rect->worldRect().center();
  Object* hit = hitTest(at);
  if (hit == nullptr) return fail("nothing takes a tap at " + object.path());
  Component* control = controlOf(hit);
  Component* own = controlOf(&object);
  // Controls are compared, not objects: a label drawn over its button is what gets hit, yet both
  // lead to the same button.
  if (control == nullptr || own == nullptr || control != own) {
    return fail(object.path() + " is covered by " + hit->path());
  }
  // work ignores such a button silently; here the caller is told.
  if (auto* b = dynamic_cast<Button*>(control); b != nullptr && !b->interactable)
    return fail(object.path() + " is not interactable");
  work(*control);
  return {};
}

void UiSystem::tapAt(Vec2 point) {
  if (Component* control = controlOf(hitTest(point))) work(*control);
}

void UiSystem::handleTouches() {
  // One finger down and up without moving far is a tap; a second finger makes it a gesture.
  const auto& touches = runtime_.input().touches();
  // Only a new touch by finger 0 alone sets this again, so lifting the second finger does not turn
  // the rest of the gesture into a tap.
  if (touches.size() > 1) touching_ = false;
  for (const auto& t : touches) {
    if (t.id != 0) continue;
    if (t.phase == TouchPhase::Began) {
      touchStart_ = t.position;
      touching_ = touches.size() == 1;
    } else if (t.phase == TouchPhase::Ended && touching_) {
      touching_ = false;
      // Only the start and end points count, not the path between. A shift of (12, 16) has length
      // 20 and is still a tap; (15, 15), about 21.2, is not.
      if ((t.position - touchStart_).length() <= 20) {
        tapAt(t.position);
      }
    }
  }
}

}  // namespace ovrenta
