#pragma once

namespace ovrenta {

class ArTrackable;
class Object;

// Lifts a content object off its target, or puts it back, switching the target's tracking
// record off while it is off.
class StaticImage {
 public:
  void activateStatic(Object* objEstatico, ArTrackable* behavior, bool active);
};

}  // namespace ovrenta
