#pragma once

#include <vector>

#include "platform/render/WindowRenderer.h"

namespace ovrenta {

class InputField;
class Runtime;
class UiSystem;

// What the app does when it goes to the background (`paused`) or comes back: its components
// hear it and the AR session pauses or resumes; the time away does not count in the frame
// clock.
void pauseApp(Runtime& runtime, bool paused);

// Turns a window's mouse and keyboard into what the app knows: the left button is one finger
// touching the screen, a drag with the control key held is two fingers pinching about where
// it began, a turn of the wheel is a short pinch about the pointer, text typed goes into the
// input field tapped last, closing the window quits. A hidden, minimised or unfocused window
// pauses the app until it is back; a resized one makes the screen its new size.
class WindowInput {
 public:
  WindowInput(Runtime& runtime, UiSystem& ui) : runtime_(runtime), ui_(ui) {}

  void apply(const std::vector<WindowEvent>& events);
  // The field that takes typing, when it is still in the scene.
  InputField* focus() const;
  bool paused() const { return paused_; }

  // How far apart the two fingers of a wheel pinch start, and how much a notch spreads them.
  static constexpr float kWheelFingers = 100;
  static constexpr float kWheelSpread = 12;

 private:
  Runtime& runtime_;
  UiSystem& ui_;
  InputField* focus_ = nullptr;
  bool pressed_ = false;
  bool pinching_ = false;
  Vec2 pinchCentre_{};
  bool paused_ = false;
};

}  // namespace ovrenta
