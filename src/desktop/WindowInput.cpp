#include "desktop/WindowInput.h"

#include <algorithm>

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
  for (const WindowEvent& e : events) {
    switch (e.kind) {
      case WindowEvent::Kind::Press: {
        pressed_ = true;
        frames.push_back({Touch{0, TouchPhase::Began, e.position, {}}});
        Object* hit = ui_.hitTest(e.position);
        if (auto* field = hit != nullptr ? hit->getComponentInParent<InputField>() : nullptr)
          focus_ = field;
        break;
      }
      case WindowEvent::Kind::Move:
        if (!pressed_) break;
        if (!frames.empty() && frames.back().front().phase == TouchPhase::Moved)
          frames.back().front().position = e.position;
        else
          frames.push_back({Touch{0, TouchPhase::Moved, e.position, {}}});
        break;
      case WindowEvent::Kind::Release:
        if (!pressed_) break;
        pressed_ = false;
        frames.push_back({Touch{0, TouchPhase::Ended, e.position, {}}});
        break;
      case WindowEvent::Kind::Text:
        if (InputField* field = focus()) field->text += e.text;
        break;
      case WindowEvent::Kind::Backspace:
        if (InputField* field = focus()) eraseLastCharacter(field->text);
        break;
      case WindowEvent::Kind::Close:
        runtime_.quit();
        break;
    }
  }
  for (auto& touches : frames) runtime_.input().queue(std::move(touches));
}

}  // namespace ovrenta
