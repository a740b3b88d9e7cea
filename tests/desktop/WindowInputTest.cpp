#include "desktop/WindowInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  EXPECT_FALSE(fieldOf("Enter").focused);

  tapAt({50, 25});
  EXPECT_TRUE(fieldOf("Enter").focused);
  type({{Kind::Text, {}, "a\xc3\xb1"}, {Kind::Text, {}, "b"}, {Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a\xc3\xb1");
  type({{Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a");

  tapAt({150, 25});
  // The caret moves with the typing.
  EXPECT_TRUE(fieldOf("Other").focused);
  EXPECT_FALSE(fieldOf("Enter").focused);
  tapAt({50, 80});  // a button, not a field: typing stays where it was
  EXPECT_TRUE(fieldOf("Other").focused);
  type({{Kind::Text, {}, "x"}});
  EXPECT_EQ(fieldOf("Other").text, "x");
  EXPECT_EQ(fieldOf("Enter").text, "a");

  canvas->findChild("Other")->destroy();
  runtime.frame();
  type({{Kind::Text, {}, "y"}, {Kind::Backspace, {}, {}}});
  EXPECT_EQ(fieldOf("Enter").text, "a");
}

// Enter sends the field that has the typing, as the button beside it would; with no field
// tapped, or once that field is gone, it does nothing.
TEST_F(WindowInputTest, EnterSubmitsTheFieldThatHasTheTyping) {
  int enter = 0, other = 0;
  fieldOf("Enter").addSubmitListener([&] { ++enter; });
  fieldOf("Other").addSubmitListener([&] { ++other; });
  type({{Kind::Enter, {}, {}}});
  EXPECT_EQ(enter + other, 0);

  tapAt({50, 25});
  type({{Kind::Text, {}, "luna"}, {Kind::Enter, {}, {}}});
  EXPECT_EQ(enter, 1);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(fieldOf("Enter").text, "luna");
  tapAt({150, 25});
  type({{Kind::Enter, {}, {}}});
  EXPECT_EQ(other, 1);

  canvas->findChild("Other")->destroy();
  runtime.frame();
  type({{Kind::Enter, {}, {}}});
  EXPECT_EQ(enter, 1);
  EXPECT_EQ(taps, 0);
}

// The frames' touch reports, each as (finger, position) pairs, until a frame has none.
std::vector<std::vector<Touch>> reports(Runtime& runtime) {
  std::vector<std::vector<Touch>> seen;
  for (int i = 0; i < 10; ++i) {
    runtime.frame();
    if (runtime.input().touchCount() == 0) break;
    seen.push_back(runtime.input().touches());
  }
  return seen;
}

float spread(const std::vector<Touch>& touches) {
  return touches.size() == 2 ? (touches[0].position - touches[1].position).length() : 0;
}

// A mouse has one pointer: the wheel and a drag with the control key held make the two
// fingers a pinch needs. Neither taps what is under them.
TEST_F(WindowInputTest, TheWheelAndAControlDragPinchWithTwoFingers) {
  struct Case {
    const char* what;
    std::vector<WindowEvent> events;
    bool spreads;
  } cases[] = {
      {"wheel away", {{Kind::Wheel, {50, 80}, {}, 1}}, true},
      {"wheel towards", {{Kind::Wheel, {50, 80}, {}, -2}}, false},
      {"control drag outwards",
       {{Kind::Press, {50, 80}, {}, 0, true},
        {Kind::Move, {70, 80}, {}},
        {Kind::Release, {80, 80}, {}}},
       true},
      {"control drag inwards",
       {{Kind::Press, {50, 80}, {}, 0, true},
        {Kind::Move, {40, 80}, {}},
        {Kind::Release, {30, 80}, {}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input.apply(c.events);
    auto seen = reports(runtime);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.front()[0].phase, TouchPhase::Began);
    EXPECT_EQ(seen.back()[0].phase, TouchPhase::Ended);
    for (const auto& touches : seen) {
      ASSERT_EQ(touches.size(), 2u);
      EXPECT_EQ(touches[0].id, 0);
      EXPECT_EQ(touches[1].id, 1);
      // About the pointer (the wheel) or where the drag began.
      Vec2 centre = (touches[0].position + touches[1].position) * 0.5f;
      EXPECT_NEAR(centre.x, 50, 1e-3);
      EXPECT_NEAR(centre.y, 80, 1e-3);
    }
    EXPECT_EQ(spread(seen[1]) > spread(seen[0]), c.spreads);
    EXPECT_NE(spread(seen[1]), spread(seen[0]));
  }
  EXPECT_EQ(taps, 0);
  // A plain press afterwards is one finger again.
  tapAt({50, 80});
  EXPECT_EQ(taps, 1);
}

TEST_F(WindowInputTest, AWindowAwayPausesTheAppOnceAndAResizeMakesTheScreenItsSize) {
  struct Heard : Component {
    std::vector<bool>* heard;
    explicit Heard(std::vector<bool>* h) : heard(h) {}
    void onApplicationPause(bool paused) override { heard->push_back(paused); }
  };
  std::vector<bool> heard;
  canvas->addComponent<Heard>(&heard);
  runtime.frame();
  input.apply({{Kind::Hide, {}, {}}, {Kind::Hide, {}, {}}});
  EXPECT_TRUE(input.paused());
  EXPECT_EQ(heard, std::vector<bool>{true});
  input.apply({{Kind::Show, {}, {}}, {Kind::Show, {}, {}}});
  EXPECT_FALSE(input.paused());
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));

  input.apply({{Kind::Resize, {400, 300}, {}}});
  EXPECT_EQ(runtime.screenSize(), (Vec2{400, 300}));
}

// In real time the frame after a resume does not carry the time away, so videos and timers
// go on from where they stood.
TEST(WindowAway, TheTimeAwayIsNotPlayed) {
  Log log;
  log.silence();
  Runtime runtime{log, TimeMode::Real, {}};
  runtime.frame();
  runtime.frame();
  pauseApp(runtime, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  pauseApp(runtime, false);
  runtime.frame();
  EXPECT_DOUBLE_EQ(runtime.clock().deltaTime(), 1.0 / 60.0);
}

TEST_F(WindowInputTest, ClosingTheWindowQuitsTheApp) {
  EXPECT_FALSE(runtime.quitRequested());
  input.apply({{Kind::Close, {}, {}}});
  EXPECT_TRUE(runtime.quitRequested());
}

}  // namespace
}  // namespace ovrenta
