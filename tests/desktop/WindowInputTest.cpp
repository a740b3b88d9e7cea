#include "desktop/WindowInput.h"

#include <gtest/gtest.h>

#include "platform/engine/Runtime.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {
namespace {

using Kind = WindowEvent::Kind;

struct WindowInputTest : ::testing::Test {
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};
  UiSystem ui{runtime};
  WindowInput input{runtime, ui};
  Object* canvas = nullptr;
  int taps = 0;

  void SetUp() override {
    log.silence();
    runtime.setScreenSize({200, 100});
    canvas = &runtime.scene().createObject("Canvas");
    canvas->addComponent<RectTransform>();
    canvas->addComponent<Canvas>();
    field("Enter", {0, 0, 100, 50});
    field("Other", {100, 0, 100, 50});
    place("Confirm", {0, 60, 100, 40}).addComponent<Button>().addListener([this] { ++taps; });
  }
  Object& place(std::string name, Rect at) {
    Object& o = canvas->addChild(std::move(name));
    auto& r = o.addComponent<RectTransform>();
    r.anchorMin = r.anchorMax = r.pivot = {0, 0};
    r.anchoredPosition = {at.x, at.y};
    r.sizeDelta = {at.width, at.height};
    return o;
  }
  InputField& field(std::string name, Rect at) {
    Object& o = place(std::move(name), at);
    o.addComponent<Image>();
    return o.addComponent<InputField>();
  }
  InputField& fieldOf(std::string_view name) {
    return *canvas->findChild(name)->getComponent<InputField>();
  }
  void tapAt(Vec2 p) {
    input.apply({{Kind::Press, p, {}}, {Kind::Release, p, {}}});
    runtime.frame();
    runtime.frame();
  }
  void type(std::vector<WindowEvent> keys) { input.apply(keys); }
};

TEST_F(WindowInputTest, TheMouseIsOneFingerWithAReportEachFrame) {
  input.apply({{Kind::Move, {5, 5}, {}},  // not pressed: nothing
               {Kind::Press, {10, 70}, {}},
               {Kind::Move, {12, 71}, {}},
               {Kind::Move, {14, 72}, {}},
               {Kind::Release, {14, 72}, {}}});
  struct Seen {
    TouchPhase phase;
    Vec2 at;
  } expected[] = {
      {TouchPhase::Began, {10, 70}}, {TouchPhase::Moved, {14, 72}}, {TouchPhase::Ended, {14, 72}}};
  for (const auto& e : expected) {
    runtime.frame();
    ASSERT_EQ(runtime.input().touchCount(), 1);
    const Touch& t = runtime.input().touches().front();
    EXPECT_EQ(t.id, 0);
    EXPECT_EQ(t.phase, e.phase);
    EXPECT_EQ(t.position, e.at);
  }
  runtime.frame();
  EXPECT_EQ(runtime.input().touchCount(), 0);
  // Pressed and let go within one frame, it still reaches the button as a tap.
  EXPECT_EQ(taps, 1);
  tapAt({50, 80});
  EXPECT_EQ(taps, 2);
}

TEST_F(WindowInputTest, TypingGoesIntoTheInputFieldTappedLast) {
  type({{Kind::Text, {}, "lost"}});
  EXPECT_EQ(fieldOf("Enter").text, "");

  tapAt({50, 25});
  type({{Kind::Text, {}, "a\xc3\xb1"}, {Kind::Text, {}, "b"}, {Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a\xc3\xb1");
  type({{Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a");

  tapAt({150, 25});
  tapAt({50, 80});  // a button, not a field: typing stays where it was
  type({{Kind::Text, {}, "x"}});
  EXPECT_EQ(fieldOf("Other").text, "x");
  EXPECT_EQ(fieldOf("Enter").text, "a");

  canvas->findChild("Other")->destroy();
  runtime.frame();
  type({{Kind::Text, {}, "y"}, {Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a");
}

TEST_F(WindowInputTest, ClosingTheWindowQuitsTheApp) {
  EXPECT_FALSE(runtime.quitRequested());
  input.apply({{Kind::Close, {}, {}}});
  EXPECT_TRUE(runtime.quitRequested());
}

}  // namespace
}  // namespace ovrenta
