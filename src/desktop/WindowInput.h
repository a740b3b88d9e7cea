#pragma once

#include <vector>

#include "platform/render/WindowRenderer.h"

namespace ovrenta {

class InputField;
class Runtime;
class UiSystem;

// Turns a window's mouse and keyboard into what the app knows: the left button is one finger
// touching the screen, text typed goes into the input field tapped last, closing the window
// quits.
class WindowInput {
 public:
  WindowInput(Runtime& runtime, UiSystem& ui) : runtime_(runtime), ui_(ui) {}

  void apply(const std::vector<WindowEvent>& events);
  // The field that takes typing, when it is still in the scene.
  InputField* focus() const;

 private:
  Runtime& runtime_;
  UiSystem& ui_;
  InputField* focus_ = nullptr;
  bool pressed_ = false;
};

}  // namespace ovrenta
