/*
 * Checks the layout helper components on real UI elements: the picture fitter, the grid cell
 * fitter and the spinner. The fixture registers the component kinds, then builds elements under
 * one shared canvas and adds components by kind name. Some checks call a helper directly; others
 * change a size or just run frames and read the result. Time is virtual, so a frame is a fixed
 * step and the spinner's angle can be computed exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/engine/Runtime.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"
#include "layouthelpers/LayoutHelperKinds.h"
#include "layouthelpers/Loader.h"
#include "layouthelpers/aspectRatio.h"
#include "layouthelpers/autoFit.h"

namespace ovrenta {
namespace {

struct LayoutHelpers : ::testing::Test {
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};
  // A pointer, so that SetUp can build it after the kinds are registered. It is declared after the
  // runtime it is given, and so is destroyed before it.
  std::unique_ptr<UiSystem> ui;

  void SetUp() override {
    log.silence();
    UiSystem::registerKinds(runtime.registry());
    registerLayoutHelperKinds(runtime.registry());
    ui = std::make_unique<UiSystem>(runtime);
  }

  // The cast is unchecked: T must be the type registered under the kind name.
  template <typename T>
  T& add(Object& o, const char* kind) {
    return static_cast<T&>(o.addComponent(runtime.registry().create(kind), kind));
  }

  // A UI element of a fixed size under a full-screen canvas.
  Object& element(const std::string& name, Vec2 size) {
    // The canvas is made on the first call and reused afterwards, so elements of one test are
    // siblings. Anchors from 0 to 1 with a zero sizeDelta make it fill the screen.
    Object* canvas = runtime.scene().find("Canvas");
    if (canvas == nullptr) {
      canvas = &runtime.scene().createObject("Canvas");
      add<Canvas>(*canvas, "Canvas");
      auto& full = add<RectTransform>(*canvas, "RectTransform");
      full.anchorMin = {0, 0};
      full.anchorMax = {1, 1};
      full.sizeDelta = {0, 0};
    }
    Object& o = canvas->addChild(name);
    add<RectTransform>(o, "RectTransform").sizeDelta = size;
    return o;
  }

  static std::shared_ptr<const Picture> picture(int width, int height) {
    // Four zero bytes a pixel: 400 by 200 takes 320000. Widening the width first keeps the product
    // out of int arithmetic.
    return std::make_shared<const Picture>(
        Picture{width, height, PixelBytes(std::size_t(width) * height * 4, 0)});
  }
};

TEST_F(LayoutHelpers, PicturesKeepTheirAspectRatio) {
  struct Case {
    const char* name;
    Vec2 size;
    float turn;  // degrees about z
    int pictureWidth, pictureHeight;
    float padding;
    // The picture is 2:1, so a width of 300 gives a height of 150. Padding of 0.1 leaves 270,
    // hence 135. On a quarter turn the element's height of 500 serves as the width, giving 500 by
    // 250; a half turn changes nothing.
    Vec2 expected;
  } cases[] = {
      {"upright", {300, 100}, 0, 400, 200, 0, {300, 150}},
      {"padded", {300, 100}, 0, 400, 200, 0.1f, {270, 135}},
      {"no picture", {300, 100}, 0, 0, 0, 0, {0, 0}},
      {"turned 90", {300, 500}, 90, 400, 200, 0, {500, 250}},
      {"turned 270", {300, 500}, 270, 400, 200, 0, {500, 250}},
      {"turned 180", {300, 500}, 180, 400, 200, 0, {300, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Object& o = element(c.name, c.size);
    o.setLocalRotation(Quat::euler({0, 0, c.turn}));
    auto& image = add<RawImage>(o, "RawImage");
    // A width of zero leaves the texture unset, and the fitter then answers with a size of zero.
    if (c.pictureWidth > 0) image.texture = picture(c.pictureWidth, c.pictureHeight);
    auto& fitter = add<aspectRatio>(o, "aspectRatio");
    // The returned size and the one set on the rectangle must agree, so both are compared below.
    Vec2 delta = fitter.SizeToParent(&image, c.padding);
    auto* rect = o.getComponent<RectTransform>();
    EXPECT_NEAR(rect->size().x, c.expected.x, 1e-3);
    EXPECT_NEAR(rect->size().y, c.expected.y, 1e-3);
    EXPECT_NEAR(delta.x, c.expected.x, 1e-3);
    EXPECT_NEAR(delta.y, c.expected.y, 1e-3);
  }
}

// At start-up the picture is fitted with no padding.
TEST_F(LayoutHelpers, PictureIsFittedWhenItStarts) {
  Object& o = element("Picture", {300, 100});
  add<RawImage>(o, "RawImage").texture = picture(400, 200);
  add<aspectRatio>(o, "aspectRatio");
  // Nothing calls SizeToParent here; the first frame starts the component, which does the fitting.
  runtime.frame();
  EXPECT_NEAR(o.getComponent<RectTransform>()->size().y, 150, 1e-3);
}

TEST_F(LayoutHelpers, GridCellsFollowTheGridsWidth) {
  Object& o = element("Grid", {720, 400});
  auto& grid = add<GridLayoutGroup>(o, "GridLayoutGroup");
  auto& fit = add<autoFit>(o, "autoFit");
  fit.cellsbyWidth = 3;
  // Before it starts, a resize changes nothing.
  fit.onRectChanged();
  EXPECT_NEAR(grid.cellSize.x, 100, 1e-3);
  runtime.frame();
  // 720 over 3 cells is 240, and the height is 0.7 of the width: 168.
  EXPECT_NEAR(grid.cellSize.x, 240, 1e-3);
  EXPECT_NEAR(grid.cellSize.y, 168, 1e-3);
  o.getComponent<RectTransform>()->sizeDelta = {900, 400};
  runtime.frame();
  EXPECT_NEAR(grid.cellSize.x, 300, 1e-3);
  EXPECT_NEAR(grid.cellSize.y, 210, 1e-3);
  // A cap on the cell's width: a grid wider than the cells allow takes more of them.
  fit.maxCellWidth = 250;
  o.getComponent<RectTransform>()->sizeDelta = {1100, 400};
  runtime.frame();
  // Three cells would be about 367 wide and four 275, both over the cap of 250, so the grid takes
  // five of 220.
  EXPECT_NEAR(grid.cellSize.x, 220, 1e-3);
  EXPECT_NEAR(grid.cellSize.y, 154, 1e-3);
  // Narrow enough for the count the layout asks: the cap changes nothing.
  fit.maxCellWidth = 400;
  o.getComponent<RectTransform>()->sizeDelta = {960, 400};
  runtime.frame();
  // 960 over 3 is 320, already under the cap of 400, so the count stays at three.
  EXPECT_NEAR(grid.cellSize.x, 320, 1e-3);
}

// 300 degrees a second clockwise: 5 degrees a frame at 60 frames a second.
TEST_F(LayoutHelpers, SpinnerTurnsClockwise) {
  Object& o = element("Spinner", {100, 100});
  add<Loader>(o, "Loader");
  runtime.frame();
  runtime.frame();
  // The angle is read from where the x axis ends up; clockwise comes out negative.
  Vec3 right = o.localRotation().rotate({1, 0, 0});
  float degrees = std::atan2(right.y, right.x) * 180.0f / 3.14159265f;
  // The first frame starts the spinner and turns it too.
  EXPECT_NEAR(degrees, -10, 1e-2);
  for (int i = 0; i < 58; ++i) runtime.frame();
  right = o.localRotation().rotate({1, 0, 0});
  degrees = std::atan2(right.y, right.x) * 180.0f / 3.14159265f;
  // Sixty frames in all turn it 300 degrees clockwise. atan2 answers between -180 and 180, so -300
  // reads as 60.
  EXPECT_NEAR(degrees, -300 + 360, 1e-1);
}

}  // namespace
}  // namespace ovrenta
