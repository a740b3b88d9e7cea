#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {
namespace {

Runtime::Services englishServices() {
  Runtime::Services services;
  auto phrases =
      Phrases::load(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets/phrases/en.json");
  EXPECT_TRUE(phrases) << phrases.error().message;
  if (phrases) services.phrases = std::make_unique<Phrases>(std::move(*phrases));
  return services;
}

// A phone-shaped screen of half the reference size, with a canvas that scales from the
// reference: every UI unit is half a pixel.
struct UiTest : ::testing::Test {
  Log log;
  Runtime runtime{log, TimeMode::Virtual, englishServices()};
  UiSystem ui{runtime};

  void SetUp() override {
    log.silence();
    UiSystem::registerKinds(runtime.registry());
    runtime.setScreenSize({540, 960});
  }
  void load(const std::string& objects) {
    auto json = nlohmann::json::parse(R"({"objects": [{"name": "Canvas",
      "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
      "components": [{"kind": "Canvas", "referenceResolution": [1080, 1920],
                      "matchWidthOrHeight": 1}],
      "children": [)" + objects + "]}]}");
    auto r = LayoutLoader::loadJson(json, "Test.json", runtime.scene());
    ASSERT_TRUE(r) << r.error().message;
    runtime.frame();
  }
  Object& find(const std::string& path) {
    Object* o = runtime.scene().find(path, Inactive::Include);
    EXPECT_NE(o, nullptr) << path;
    return *o;
  }
  Rect rectOf(const std::string& path) {
    return find(path).getComponent<RectTransform>()->worldRect();
  }
  // A finger down and up at `at` (screen pixels, origin bottom-left).
  void tapAt(Vec2 at) {
    runtime.input().queue({Touch{0, TouchPhase::Began, at, {}}});
    runtime.input().queue({Touch{0, TouchPhase::Ended, at, {}}});
    runtime.frame();
    runtime.frame();
    runtime.frame();
  }
};

TEST(CanvasScale, FollowsTheMatchedSideOfTheReference) {
  struct Case {
    Vec2 screen;
    float match;
    float scale;
  } cases[] = {
      {{540, 960}, 1, 0.5f},
      {{540, 960}, 0, 0.5f},
      {{1440, 3040}, 1, 3040.0f / 1920},
      {{1440, 3040}, 0, 1440.0f / 1080},
      {{1920, 1080}, 1, 0.5625f},
      {{1920, 1080}, 0, 1920.0f / 1080},
      // Halfway between the sides is their geometric mean: 1 where one side doubles and the
      // other halves.
      {{2160, 960}, 0.5f, 1},
      {{1080, 1920}, 0.3f, 1},
      // A match outside 0..1 is held to it.
      {{1920, 1080}, 7, 0.5625f},
  };
  for (const auto& c : cases) {
    Canvas canvas;
    canvas.referenceResolution = {1080, 1920};
    canvas.matchWidthOrHeight = c.match;
    EXPECT_NEAR(canvas.scaleFactor(c.screen), c.scale, 1e-4f)
        << c.screen.x << "x" << c.screen.y << " match " << c.match;
  }
  // Without a reference, or on an empty screen, a UI unit is a pixel.
  Canvas plain;
  EXPECT_EQ(plain.scaleFactor({540, 960}), 1);
  plain.referenceResolution = {1080, 1920};
  EXPECT_EQ(plain.scaleFactor({0, 960}), 1);
}

TEST_F(UiTest, RectanglesAreInUiUnitsAndLandInPixelsScaled) {
  load(R"({"name": "Corner", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1],
           "pivot": [0.5, 0.5], "pos": [-90, -90], "size": [120, 120]}, "components": [{"kind": "Image"}]},
         {"name": "Band", "rect": {"anchorMin": [0.1, 0], "anchorMax": [0.9, 0],
           "pivot": [0.5, 0.5], "pos": [0, 150], "size": [0, 140]}, "components": [{"kind": "Image"}]})");
  EXPECT_EQ(rectOf("Canvas/Corner"), (Rect{540 - 45 - 30, 960 - 45 - 30, 60, 60}));
  EXPECT_EQ(rectOf("Canvas/Band"), (Rect{54, 75 - 35, 432, 70}));
  auto* band = find("Canvas/Band").getComponent<RectTransform>();
  // The size a layout reads back is in its own units: the screen's share plus sizeDelta.
  EXPECT_NEAR(band->size().x, 864, 1e-3);
  EXPECT_NEAR(band->size().y, 140, 1e-3);
  band->setSizeWithCurrentAnchors(Axis::Horizontal, 1000);
  EXPECT_NEAR(band->size().x, 1000, 1e-3);
  EXPECT_NEAR(band->worldRect().width, 500, 1e-3);

  // A bigger screen keeps the proportions.
  runtime.setScreenSize({1440, 2560});
  EXPECT_EQ(rectOf("Canvas/Corner"), (Rect{1440 - 120 - 80, 2560 - 120 - 80, 160, 160}));
}

// A field stretched across a phone's width stops at its widest on a landscape window, around its
// pivot: centred, or held to the end of its anchors the pivot names.
TEST_F(UiTest, AStretchedRectangleStopsAtItsWidestAroundItsPivot) {
  load(R"({"name": "Field", "rect": {"maxWidth": 900, "anchorMin": [0.1, 0], "anchorMax": [0.9, 0],
           "pivot": [0.5, 0.5], "pos": [0, 150], "size": [0, 140]}, "components": [{"kind": "Image"}]},
         {"name": "Left", "rect": {"maxWidth": 480, "anchorMin": [0.05, 0], "anchorMax": [0.45, 0],
           "pivot": [1, 0.5], "pos": [0, 150], "size": [0, 140]}, "components": [{"kind": "Image"}]})");
  // On the phone both are narrower than their widest: as their anchors make them.
  EXPECT_EQ(rectOf("Canvas/Field"), (Rect{54, 75 - 35, 432, 70}));
  EXPECT_EQ(rectOf("Canvas/Left"), (Rect{27, 75 - 35, 216, 70}));
  // Landscape, a UI unit is 0.5625 px and the anchors span far more.
  runtime.setScreenSize({1920, 1080});
  runtime.frame();
  const Rect field = rectOf("Canvas/Field"), left = rectOf("Canvas/Left");
  EXPECT_NEAR(field.width, 900 * 0.5625f, 1e-3);
  EXPECT_NEAR(field.x + field.width / 2, 960, 1e-3);
  EXPECT_NEAR(left.width, 480 * 0.5625f, 1e-3);
  EXPECT_NEAR(left.x + left.width, 0.45f * 1920, 1e-3);
}

// The options menu: a tap on the control opens its list over the screen, a tap on an item
// picks it, a tap beside the list closes it and picks nothing (and reaches nothing under it).
TEST_F(UiTest, ADropdownOpensByTouchAndATapOnAnItemPicksIt) {
  load(R"({"name": "Under", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
           "components": [{"kind": "Image"}, {"kind": "Button"}]},
         {"name": "Options", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1],
           "pivot": [0.5, 0.5], "pos": [-90, -90], "size": [140, 140]},
          "components": [{"kind": "Image"}, {"kind": "Dropdown",
            "options": ["Eliminar Realidad Aumentada", "Acerca de"],
            "labels": ["MenuRemove", ""]}]})");
  auto* dropdown = find("Canvas/Options").getComponent<Dropdown>();
  std::vector<int> picked;
  dropdown->addListener([&](int i) { picked.push_back(i); });
  int under = 0;
  find("Canvas/Under").getComponent<Button>()->addListener([&] { ++under; });
  Rect control = rectOf("Canvas/Options");

  tapAt(control.center());
  ASSERT_TRUE(dropdown->expanded());
  Object& list = find("Canvas/OptionsList");
  ASSERT_EQ(list.childCount(), 2u);
  // Labels in the app's language; an option without a label shows itself.
  EXPECT_EQ(list.child(0)->getComponentInChildren<Text>()->text,
            "Remove the augmented reality content");
  EXPECT_EQ(list.child(1)->getComponentInChildren<Text>()->text, "Acerca de");
  // Under the control, on the screen, items one under the other and as tall as the layout says
  // (140 units: 70 pixels here).
  Rect shown = rectOf("Canvas/OptionsList");
  Rect first = list.child(0)->getComponent<RectTransform>()->worldRect();
  Rect second = list.child(1)->getComponent<RectTransform>()->worldRect();
  EXPECT_LE(shown.y + shown.height, control.y + 0.5f);
  EXPECT_GE(shown.x, 0);
  EXPECT_LE(shown.x + shown.width, 540 + 0.5f);
  EXPECT_NEAR(first.height, 70, 0.5f);
  EXPECT_LT(second.y + second.height, first.y + 0.5f);

  tapAt(second.center());
  EXPECT_EQ(picked, std::vector<int>{1});
  EXPECT_EQ(dropdown->value, 1);
  EXPECT_FALSE(dropdown->expanded());
  EXPECT_FALSE(list.activeSelf());

  // Open again (the same items), then tap beside the list: closed, nothing picked, and the
  // button under the shade is not pressed.
  tapAt(control.center());
  ASSERT_TRUE(dropdown->expanded());
  EXPECT_EQ(list.childCount(), 2u);
  tapAt({20, 20});
  EXPECT_FALSE(dropdown->expanded());
  EXPECT_EQ(picked, std::vector<int>{1});
  EXPECT_EQ(under, 0);
  // A tap on the control toggles.
  tapAt(control.center());
  tapAt(control.center());
  EXPECT_FALSE(dropdown->expanded());
  EXPECT_EQ(under, 0);
  tapAt({20, 20});
  EXPECT_EQ(under, 1);
}

TEST_F(UiTest, AnAnimatorShowsItsObjectWhileItsParameterIsTrue) {
  load(R"({"name": "Video", "active": false, "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
           "components": [{"kind": "Image"}, {"kind": "Animator", "showWith": "isOpen"}]},
         {"name": "Other", "rect": {}, "components": [{"kind": "Animator"}]})");
  Object& video = find("Canvas/Video");
  auto* animator = video.getComponent<Animator>();
  animator->setBool("isOpen", true);
  EXPECT_TRUE(video.activeSelf());
  animator->setBool("somethingElse", false);
  EXPECT_TRUE(video.activeSelf());
  animator->setBool("isOpen", false);
  EXPECT_FALSE(video.activeSelf());
  EXPECT_FALSE(animator->getBool("isOpen"));
  // Without showWith the parameter is only kept.
  Object& other = find("Canvas/Other");
  other.getComponent<Animator>()->setBool("isOpen", false);
  EXPECT_TRUE(other.activeSelf());
}

// A toast over a button lets the tap through, whatever its graphics say: the message is
// shown, never in the way.
TEST_F(UiTest, AToastOverAButtonLetsItsTapThrough) {
  load(R"({"name": "Share", "rect": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0],
           "pivot": [0.5, 0.5], "pos": [0, 150], "size": [160, 160]},
           "components": [{"kind": "Image"}, {"kind": "Button"}]},
         {"name": "Toast", "rect": {"anchorMin": [0.1, 0.08], "anchorMax": [0.9, 0.08],
           "pivot": [0.5, 0.5], "size": [0, 120]}, "components": [{"kind": "ToastView"}],
          "children": [{"name": "ToastPanel", "active": false,
            "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
            "components": [{"kind": "Image"}],
            "children": [{"name": "ToastText", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
              "components": [{"kind": "Text", "raycastTarget": true}]}]}]})");
  int shared = 0;
  find("Canvas/Share").getComponent<Button>()->addListener([&] { ++shared; });
  runtime.showToast("Something went wrong", 5);
  runtime.frame();
  ASSERT_TRUE(find("Canvas/Toast/ToastPanel").activeInHierarchy());
  Rect toast = rectOf("Canvas/Toast");
  Rect share = rectOf("Canvas/Share");
  ASSERT_TRUE(toast.contains(share.center()));
  tapAt(share.center());
  EXPECT_EQ(shared, 1);
}

}  // namespace
}  // namespace ovrenta
