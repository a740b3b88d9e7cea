#pragma once

#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/ScreenRenderer.h"

namespace ovrenta {

// What a person did to the window since the last look, in screen pixels (origin bottom-left).
struct WindowEvent {
  enum class Kind { Press, Move, Release, Text, Backspace, Close };
  Kind kind = Kind::Press;
  Vec2 position;     // Press, Move, Release
  std::string text;  // Text: UTF-8 typed
};

// A desktop window that shows the screen: it draws every frame it is asked to and tells what
// the mouse and the keyboard did.
class WindowRenderer : public ScreenRenderer {
 public:
  // The window's events since the last call, oldest first.
  virtual std::vector<WindowEvent> pollEvents() = 0;
};

}  // namespace ovrenta
