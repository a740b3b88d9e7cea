#pragma once

#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/ScreenRenderer.h"

namespace ovrenta {

// What a person did to the window since the last look, in screen pixels (origin bottom-left).
// Hide: the window was minimised or lost the focus; Show: it is back. Resize: the window's
// drawing area is now `position` pixels (width, height).
struct WindowEvent {
  enum class Kind {
    Press,
    Move,
    Release,
    Text,
    Backspace,
    Enter,
    Close,
    Wheel,
    Resize,
    Hide,
    Show
  };
  Kind kind = Kind::Press;
  Vec2 position;       // Press, Move, Release, Wheel: where the pointer is; Resize: the size
  std::string text;    // Text: UTF-8 typed
  float amount = 0;    // Wheel: notches turned, away from the person positive
  bool pinch = false;  // Press: with the control key held, the drag is a two-finger pinch
};

// A desktop window that shows the screen: it draws every frame it is asked to and tells what
// the mouse and the keyboard did.
class WindowRenderer : public ScreenRenderer {
 public:
  // The window's events since the last call, oldest first.
  virtual std::vector<WindowEvent> pollEvents() = 0;
};

}  // namespace ovrenta
