#include "desktop/WindowInput.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/arsession/ArSession.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {

void eraseLastCharacter(std::string& text) {
  if (text.empty()) return;
  std::size_t end = text.size() - 1;
  // Continuation bytes of UTF-8 are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.erase(end);
}

}  // namespace

void pauseApp(Runtime& runtime, bool paused) {
  runtime.log().info(paused ? "app paused" : "app resumed");
  runtime.pause(paused);
  if (ArSession* ar = runtime.service<ArSession>()) ar->pause(paused);
}

InputField* WindowInput::focus() const {
  if (focus_ == nullptr) return nullptr;
  // The field may have gone with its screen; only a field still in the scene takes text.
  auto fields = runtime_.scene().findComponents<InputField>(Inactive::Skip);
  return std::ranges::find(fields, focus_) != fields.end() ? focus_ : nullptr;
}

void WindowInput::apply(const std::vector<WindowEvent>& events) {
  // One touch report a frame, so a press and a release in the same frame still reach the app
  // as a tap; moves between two other reports count as one.
  std::vector<std::vector<Touch>> frames;
  // The fingers for the pointer at `at`: one, or two mirrored about the pinch's centre.
  auto fingers = [&](TouchPhase phase, Vec2 at) {
    std::vector<Touch> touches{Touch{0, phase, at, {}}};
    if (pinching_) touches.push_back(Touch{1, phase, pinchCentre_ * 2.0f - at, {}});
    return touches;
  };
  for (const WindowEvent& e : events) {
    switch (e.kind) {
      case WindowEvent::Kind::Press: {
        pressed_ = true;
        pinching_ = e.pinch;
        pinchCentre_ = e.position;
        // Both fingers of a pinch start a little apart, as real ones do.
        Vec2 start = pinching_ ? e.position + Vec2{kWheelFingers / 2, 0} : e.position;
        frames.push_back(fingers(TouchPhase::Began, start));
        if (pinching_) break;
        Object* hit = ui_.hitTest(e.position);
        if (auto* field = hit != nullptr ? hit->getComponentInParent<InputField>() : nullptr) {
          if (InputField* before = focus()) before->focused = false;
          focus_ = field;
          field->focused = true;
        }
        break;
      }
      case WindowEvent::Kind::Move: {
        if (!pressed_) break;
        Vec2 at = pinching_ ? e.position + Vec2{kWheelFingers / 2, 0} : e.position;
        if (!frames.empty() && frames.back().front().phase == TouchPhase::Moved)
          frames.back() = fingers(TouchPhase::Moved, at);
        else
          frames.push_back(fingers(TouchPhase::Moved, at));
        break;
      }
      case WindowEvent::Kind::Release: {
        if (!pressed_) break;
        pressed_ = false;
        Vec2 at = pinching_ ? e.position + Vec2{kWheelFingers / 2, 0} : e.position;
        frames.push_back(fingers(TouchPhase::Ended, at));
        pinching_ = false;
        break;
      }
      case WindowEvent::Kind::Wheel: {
        if (pressed_) break;
        // Two fingers either side of the pointer that spread (away) or close (towards).
        Vec2 half{kWheelFingers / 2, 0};
        Vec2 spread = half + Vec2{kWheelSpread * e.amount / 2, 0};
        frames.push_back({Touch{0, TouchPhase::Began, e.position - half, {}},
                          Touch{1, TouchPhase::Began, e.position + half, {}}});
        frames.push_back({Touch{0, TouchPhase::Moved, e.position - spread, {}},
                          Touch{1, TouchPhase::Moved, e.position + spread, {}}});
        frames.push_back({Touch{0, TouchPhase::Ended, e.position - spread, {}},
                          Touch{1, TouchPhase::Ended, e.position + spread, {}}});
        break;
      }
      case WindowEvent::Kind::Text:
        if (InputField* field = focus()) field->text += e.text;
        break;
      case WindowEvent::Kind::Backspace:
        if (InputField* field = focus()) eraseLastCharacter(field->text);
        break;
      case WindowEvent::Kind::Enter:
        if (InputField* field = focus()) field->submit();
        break;
      case WindowEvent::Kind::Close:
        runtime_.quit();
        break;
      case WindowEvent::Kind::Resize:
        runtime_.setScreenSize(e.position);
        runtime_.log().info("window: the screen is now " +
                            std::to_string(std::lround(e.position.x)) + "x" +
                            std::to_string(std::lround(e.position.y)));
        break;
      case WindowEvent::Kind::Hide:
      case WindowEvent::Kind::Show:
        if (paused_ == (e.kind == WindowEvent::Kind::Hide)) break;
        paused_ = e.kind == WindowEvent::Kind::Hide;
        pauseApp(runtime_, paused_);
        break;
    }
  }
  for (auto& touches : frames) runtime_.input().queue(std::move(touches));
}

}  // namespace ovrenta
