#pragma once

#include <string>

#include "platform/engine/Math.h"
#include "platform/system/Error.h"

namespace ovrenta {

class Runtime;
class ComponentRegistry;
class Object;
class Button;

// Registers the UI kinds, runs the layout pass each frame (grids, aspect
// fitters, rectangle-changed notifications) and turns touches into taps.
class UiSystem {
 public:
  explicit UiSystem(Runtime& runtime);

  static void registerKinds(ComponentRegistry& registry);

  void layout();
  // The object whose graphic is topmost at a screen point and catches taps.
  Object* hitTest(Vec2 point) const;
  // The button a tap at `point` reaches: the hit object's nearest button.
  Button* buttonAt(Vec2 point) const;
  // A finger's tap at `point`: the topmost control there works (a button is pressed, a
  // dropdown opens or closes its list).
  void tapAt(Vec2 point);
  // Taps `object` as a finger would: at the centre of its rectangle. Fails
  // when it is hidden, has no rectangle, or something else is on top.
  Result<void> tap(Object& object);

 private:
  void handleTouches();
  Runtime& runtime_;
  Vec2 touchStart_{};
  bool touching_ = false;
};

}  // namespace ovrenta
