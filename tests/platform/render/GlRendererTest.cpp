#include "platform/render/GlRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/engine/Runtime.h"
#include "platform/render/LazyRenderer.h"
#include "platform/render/UiText.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/ui/Widgets.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// A pixel of a frame at screen coordinates (origin bottom-left), as the UI and the camera use.
testing::AssertionResult pixelIs(const Picture& frame, float x, float y, Rgb want) {
  int column = static_cast<int>(x);
  int row = frame.height - 1 - static_cast<int>(y);
  if (column < 0 || column >= frame.width || row < 0 || row >= frame.height)
    return testing::AssertionFailure() << "(" << x << ", " << y << ") is off the frame";
  const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(row) * frame.width + column) * 4];
  Rgb got{p[0], p[1], p[2]};
  bool near = std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 &&
              std::abs(got.b - want.b) <= 2 && p[3] == 255;
  if (near) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "(" << x << ", " << y << ") is " << got.r << " " << got.g << " " << got.b << " alpha "
         << int{p[3]} << ", not " << want.r << " " << want.g << " " << want.b;
}

Picture filled(int width, int height, Color c) {
  Picture p{width, height, {}};
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  for (int i = 0; i < width * height; ++i)
    p.pixels.insert(p.pixels.end(), {byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
  return p;
}

// Top row red, green; bottom row blue, white.
std::shared_ptr<const Picture> fourColours() {
  return std::make_shared<Picture>(
      Picture{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}});
}

struct GlRendererTest : ::testing::Test {
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};
  std::vector<TextDraw> rasterised;
  std::unique_ptr<GlRenderer> renderer;

  void SetUp() override {
    log.silence();
    runtime.setScreenSize({200, 100});
    renderer = make([this](const TextDraw& d) -> Result<Picture> {
      rasterised.push_back(d);
      return filled(d.width, d.height, d.color);
    });
  }

  std::unique_ptr<GlRenderer> make(TextRasterizer text) {
    auto made = GlRenderer::createHeadless(runtime, std::move(text));
    EXPECT_TRUE(made) << made.error().message;
    return made ? std::move(*made) : nullptr;
  }

  Object& canvas(int sortingOrder = 0) {
    Object& o = runtime.scene().createObject("Canvas");
    o.addComponent<RectTransform>();
    o.addComponent<Canvas>().sortingOrder = sortingOrder;
    return o;
  }
  // A child at pixels of its parent's rectangle, counted from the parent's bottom-left corner.
  Object& child(Object& parent, Rect at, std::string name = "panel") {
    Object& o = parent.addChild(std::move(name));
    auto& r = o.addComponent<RectTransform>();
    r.anchorMin = r.anchorMax = r.pivot = {0, 0};
    r.anchoredPosition = {at.x, at.y};
    r.sizeDelta = {at.width, at.height};
    return o;
  }
  Object& panel(Object& parent, Rect at, Color color) {
    Object& o = child(parent, at);
    o.addComponent<Image>().color = color;
    return o;
  }
  Picture frame() {
    auto f = renderer->readFrame();
    EXPECT_TRUE(f) << f.error().message;
    return f ? *f : Picture{};
  }
};

TEST_F(GlRendererTest, AnImageFillsItsRectOverTheOpaqueBlackClear) {
  ASSERT_TRUE(renderer);
  panel(canvas(), {20, 10, 60, 30}, {1, 0, 0, 1});
  Picture f = frame();
  ASSERT_EQ(f.width, 200);
  ASSERT_EQ(f.height, 100);
  // The rect's own corner pixels are inside; the ones next to them are not.
  EXPECT_TRUE(pixelIs(f, 20, 10, kRed));
  EXPECT_TRUE(pixelIs(f, 79, 39, kRed));
  for (auto [x, y] : {std::pair{19, 10}, {80, 39}, {20, 40}, {79, 9}, {0, 0}, {199, 99}})
    EXPECT_TRUE(pixelIs(f, x, y, kBlack));

  runtime.setScreenSize({120, 80});
  Picture resized = frame();
  EXPECT_EQ(resized.width, 120);
  EXPECT_EQ(resized.height, 80);
  EXPECT_EQ(resized.pixels.size(), 120u * 80u * 4u);
  EXPECT_TRUE(pixelIs(resized, 50, 30, kRed));
}

TEST_F(GlRendererTest, ARawImageShowsItsPictureTheRightWayUpTimesItsColour) {
  ASSERT_TRUE(renderer);
  Object& root = canvas();
  child(root, {0, 0, 100, 100}).addComponent<RawImage>().texture = fourColours();
  auto& tinted = child(root, {120, 20, 40, 40}).addComponent<RawImage>();
  tinted.texture = fourColours();
  tinted.color = {0, 1, 1, 1};
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, 10, 90, kRed));
  EXPECT_TRUE(pixelIs(f, 90, 90, kGreen));
  EXPECT_TRUE(pixelIs(f, 10, 10, kBlue));
  EXPECT_TRUE(pixelIs(f, 90, 10, kWhite));
  EXPECT_TRUE(pixelIs(f, 124, 24, kBlue));
  EXPECT_TRUE(pixelIs(f, 155, 24, {0, 255, 255}));
  EXPECT_TRUE(pixelIs(f, 124, 55, kBlack));  // red with no red left
}

TEST_F(GlRendererTest, AHalfTransparentPanelBlendsWithWhatIsUnder) {
  ASSERT_TRUE(renderer);
  Object& root = canvas();
  panel(root, {0, 0, 100, 100}, {1, 1, 1, 1});
  panel(root, {50, 0, 100, 100}, {1, 0, 0, 0.5f});
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, 75, 50, {255, 128, 128}));
  EXPECT_TRUE(pixelIs(f, 125, 50, {128, 0, 0}));
}

// A video frame with alpha comes premultiplied: its half-clear edge over green shows half the
// edge's colour and half the green, not a darker fringe, with a see-through tint too.
TEST_F(GlRendererTest, APremultipliedPictureBlendsWithoutADarkFringe) {
  ASSERT_TRUE(renderer);
  struct Case {
    float tintAlpha;
    Rgb edge;
  };
  for (const Case& c : {Case{1, {128, 255, 128}}, Case{0.5f, {64, 255, 64}}}) {
    SCOPED_TRACE(c.tintAlpha);
    runtime.scene().clear();
    Object& root = canvas();
    panel(root, {0, 0, 200, 100}, {0, 1, 0, 1});
    auto& video = child(root, {0, 0, 100, 100}).addComponent<RawImage>();
    // Opaque white, then white at half alpha, premultiplied.
    video.texture =
        std::make_shared<Picture>(Picture{2, 1, {255, 255, 255, 255, 128, 128, 128, 128}});
    video.premultiplied = true;
    video.color = {1, 1, 1, c.tintAlpha};
    runtime.frame();
    Picture f = frame();
    EXPECT_TRUE(pixelIs(f, 96, 50, c.edge));
    int white = static_cast<int>(std::lround(255 * c.tintAlpha));
    EXPECT_TRUE(pixelIs(f, 3, 50, {white, 255, white}));
    EXPECT_TRUE(pixelIs(f, 150, 50, kGreen));
  }
}

TEST_F(GlRendererTest, InactiveObjectsAndDisabledComponentsAreNotDrawn) {
  ASSERT_TRUE(renderer);
  struct Case {
    const char* what;
    void (*hide)(Object& canvasObject, Object& panelObject);
  } cases[] = {
      {"inactive object", [](Object&, Object& p) { p.setActive(false); }},
      {"disabled image", [](Object&, Object& p) { p.getComponent<Image>()->setEnabled(false); }},
      {"inactive canvas object", [](Object& c, Object&) { c.setActive(false); }},
      {"disabled canvas", [](Object& c, Object&) { c.getComponent<Canvas>()->setEnabled(false); }},
  };
  for (const auto& c : cases) {
    Object& root = canvas();
    Object& hidden = panel(root, {0, 0, 100, 100}, {1, 0, 0, 1});
    // Only the image is disabled: the object's children still show.
    panel(hidden, {60, 60, 20, 20}, {0, 1, 0, 1});
    c.hide(root, hidden);
    ASSERT_TRUE(renderer->draw());
    Picture f = frame();
    EXPECT_TRUE(pixelIs(f, 30, 30, kBlack)) << c.what;
    bool childShows = std::string(c.what) == "disabled image";
    EXPECT_TRUE(pixelIs(f, 70, 70, childShows ? kGreen : kBlack)) << c.what;
    root.destroy();
    runtime.frame();
  }
}

TEST_F(GlRendererTest, SortingOrderThenHierarchyOrderDecideWhatIsOnTop) {
  ASSERT_TRUE(renderer);
  // The later canvas in the scene has the lower order, so order alone puts the first on top.
  Object& top = canvas(1);
  Object& bottom = canvas(0);
  panel(top, {0, 0, 50, 50}, {1, 0, 0, 1});
  panel(bottom, {0, 0, 50, 50}, {0, 1, 0, 1});
  // Within a canvas: a child over its parent, a later sibling over an earlier one and over the
  // earlier sibling's children.
  Object& parent = panel(bottom, {100, 0, 100, 100}, {0, 0, 1, 1});
  panel(parent, {0, 0, 50, 50}, {1, 1, 1, 1});
  Object& first = panel(bottom, {60, 60, 30, 30}, {1, 0, 0, 1});
  panel(first, {10, 10, 30, 30}, {0, 0, 1, 1});
  panel(bottom, {75, 75, 30, 30}, {0, 1, 0, 1});
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, 25, 25, kRed));
  EXPECT_TRUE(pixelIs(f, 110, 10, kWhite));
  EXPECT_TRUE(pixelIs(f, 180, 80, kBlue));
  EXPECT_TRUE(pixelIs(f, 65, 65, kRed));
  EXPECT_TRUE(pixelIs(f, 72, 72, kBlue));
  EXPECT_TRUE(pixelIs(f, 80, 80, kGreen));
}

struct MeshScene : GlRendererTest {
  Object* eye = nullptr;
  Camera* camera = nullptr;

  void SetUp() override {
    GlRendererTest::SetUp();
    eye = &runtime.scene().createObject("Camera");
    eye->setLocalPosition({0.5f, -0.25f, -2});
    eye->setLocalRotation(Quat::euler({8, -12, 0}));
    camera = &eye->addComponent<Camera>();
    camera->fieldOfView = 60;
  }
  // A quad at `ahead` in the camera's own axes, turned by `turn` degrees about its up axis.
  Object& quad(Vec3 ahead, float turn, Color color, std::shared_ptr<const Picture> picture = {},
               bool transparent = false) {
    Object& o = runtime.scene().createObject("quad");
    o.setLocalPosition(eye->position() + eye->rotation().rotate(ahead));
    o.setLocalRotation(eye->rotation() * Quat::euler({0, turn, 0}));
    o.setLocalScale({1.6f, 1.2f, 1});
    auto& r = o.addComponent<MeshRenderer>();
    r.mesh = Mesh::builtin("quad");
    r.material.color = color;
    r.material.mainTexture = std::move(picture);
    r.material.transparent = transparent;
    return o;
  }
  Vec3 onScreen(const Object& o, Vec3 local) const {
    return camera->worldToScreenPoint(o.transformPoint(local));
  }
};

TEST_F(MeshScene, AMeshLandsWhereTheCameraProjectsItTexturedTheRightWayUp) {
  ASSERT_TRUE(renderer);
  Object& shown = quad({0.2f, 0.1f, 3}, 25, {1, 1, 1, 1}, fourColours());
  Picture f = frame();
  struct Case {
    Vec3 local;
    Rgb colour;
  } cases[] = {
      {{-0.35f, 0.35f, 0}, kRed},   {{0.35f, 0.35f, 0}, kGreen}, {{-0.35f, -0.35f, 0}, kBlue},
      {{0.35f, -0.35f, 0}, kWhite}, {{0.8f, 0, 0}, kBlack},      {{0, -0.8f, 0}, kBlack},
  };
  for (const auto& c : cases) {
    Vec3 at = onScreen(shown, c.local);
    EXPECT_TRUE(pixelIs(f, at.x, at.y, c.colour)) << c.local.x << " " << c.local.y;
  }
}

TEST_F(MeshScene, NearerOpaqueMeshesHideFartherOnesAndTransparentOnesBlendOverThem) {
  ASSERT_TRUE(renderer);
  // Each far quad is behind its near one on the same line of sight. Drawn in the scene's order
  // the far ones would cover the near ones.
  Object& near = quad({-1, 0, 2}, 0, {0, 1, 0, 1});
  quad({-2, 0, 4}, 0, {1, 0, 0, 1});
  Object& glass = quad({1, 0, 2}, 0, {1, 0, 0, 0.5f}, {}, true);
  quad({2, 0, 4}, 0, {1, 1, 1, 1});
  Picture f = frame();
  Vec3 a = onScreen(near, {});
  Vec3 b = onScreen(glass, {});
  EXPECT_TRUE(pixelIs(f, a.x, a.y, kGreen));
  EXPECT_TRUE(pixelIs(f, b.x, b.y, {255, 128, 128}));
}

TEST_F(MeshScene, WithoutACameraOnlyTheUiIsDrawn) {
  ASSERT_TRUE(renderer);
  Object& shown = quad({0, 0, 3}, 0, {1, 1, 1, 1});
  Vec3 centre = onScreen(shown, {});
  camera->setEnabled(false);
  panel(canvas(), {0, 0, 10, 10}, {0, 0, 1, 1});
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, centre.x, centre.y, kBlack));
  EXPECT_TRUE(pixelIs(f, 5, 5, kBlue));
}

TEST_F(GlRendererTest, TextFromTheRasterizerLandsInItsRectAndIsMadeOnce) {
  ASSERT_TRUE(renderer);
  Object& root = canvas();
  auto& text = child(root, {30, 20, 80, 40}).addComponent<Text>();
  text.text = "Hola";
  text.fontSize = 24;
  text.color = {0, 1, 0, 1};
  auto& field = child(root, {120, 10, 60, 50}).addComponent<InputField>();
  field.placeholder = "Code";
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, 30, 20, kGreen));
  EXPECT_TRUE(pixelIs(f, 109, 59, kGreen));
  EXPECT_TRUE(pixelIs(f, 29, 20, kBlack));
  EXPECT_TRUE(pixelIs(f, 110, 59, kBlack));
  EXPECT_TRUE(pixelIs(f, 150, 30, {128, 128, 128}));
  ASSERT_EQ(rasterised.size(), 2u);
  EXPECT_EQ(rasterised[0].text, "Hola");
  EXPECT_EQ(rasterised[0].width, 80);
  EXPECT_EQ(rasterised[0].height, 40);
  EXPECT_EQ(rasterised[0].pixelSize, 24);
  EXPECT_EQ(rasterised[0].color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(rasterised[1].text, "Code");
  // A label wraps in its box; a field's text keeps to one line.
  EXPECT_FALSE(rasterised[0].oneLineShowingEnd);
  EXPECT_TRUE(rasterised[1].oneLineShowingEnd);

  runtime.frame();
  ASSERT_TRUE(renderer->draw());
  EXPECT_EQ(rasterised.size(), 2u);
  EXPECT_EQ(renderer->textTextureCount(), 2u);

  field.text = "acme";
  ASSERT_TRUE(renderer->draw());
  ASSERT_EQ(rasterised.size(), 3u);
  EXPECT_EQ(rasterised[2].text, "acme");
  EXPECT_EQ(rasterised[2].color, (Color{0, 0, 0, 1}));
  // The placeholder's texture went with it.
  EXPECT_EQ(renderer->textTextureCount(), 2u);
}

// A code typed past the field's width shows its last letters, where the typing is; one that fits
// stays centred as a label would be.
TEST(UiTextTest, AnOverlongOneLineTextShowsItsEndAndAShortOneStaysCentred) {
  TextRasterizer text = uiTextRasterizer(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets");
  auto draw = [&](std::string s, bool oneLine) {
    auto made = text(TextDraw{std::move(s), 160, 40, 28, {0, 0, 0, 1}, oneLine});
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : Picture{};
  };
  // The right quarter of the box, where the end of a shown-to-the-end text lies.
  auto rightQuarter = [](const Picture& p) {
    std::vector<std::uint8_t> alpha;
    for (int y = 0; y < p.height; ++y)
      for (int x = p.width * 3 / 4; x < p.width; ++x)
        alpha.push_back(p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3]);
    return alpha;
  };
  Picture lower = draw("abcdefghijklmnopqrstuvwxyz", true);
  Picture upper = draw("ABCDEFGHIJKLMNOPQRSTUVwxyz", true);
  ASSERT_EQ(lower.width, 160);
  ASSERT_EQ(upper.width, 160);
  auto end = rightQuarter(lower);
  EXPECT_TRUE(std::ranges::any_of(end, [](std::uint8_t a) { return a > 0; }));
  EXPECT_EQ(end, rightQuarter(upper));
  // Laid out as a label, the two overflow at both sides and show different middles.
  EXPECT_NE(rightQuarter(draw("abcdefghijklmnopqrstuvwxyz", false)),
            rightQuarter(draw("ABCDEFGHIJKLMNOPQRSTUVwxyz", false)));
  EXPECT_EQ(draw("luna", true).pixels, draw("luna", false).pixels);
}

// A text allowed to shrink is drawn as large as its wrapped lines fit the box; one that is not
// runs over the box's top and bottom, where it is cut.
TEST(UiTextTest, ATextThatMayShrinkIsDrawnAsLargeAsFitsItsBox) {
  TextRasterizer text = uiTextRasterizer(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets");
  const std::string name = "Promoción de Navidad, Reyes y Año Nuevo en todas las tiendas";
  auto inkRows = [&](float minPixelSize) {
    TextDraw draw{name, 220, 40, 20, {0, 0, 0, 1}};
    draw.minPixelSize = minPixelSize;
    auto made = text(draw);
    EXPECT_TRUE(made) << made.error().message;
    std::pair<int, int> rows{-1, -1};
    if (!made) return rows;
    for (int y = 0; y < made->height; ++y)
      for (int x = 0; x < made->width; ++x)
        if (made->pixels[(static_cast<std::size_t>(y) * made->width + x) * 4 + 3] > 0) {
          if (rows.first < 0) rows.first = y;
          rows.second = y;
        }
    return rows;
  };
  const auto cut = inkRows(0);
  EXPECT_EQ(cut.first, 0);
  EXPECT_GE(cut.second, 37);
  const auto shrunk = inkRows(8);
  EXPECT_GT(shrunk.first, 0);
  EXPECT_LT(shrunk.second, 39);
  EXPECT_GT(shrunk.second - shrunk.first, 20);  // as large as fits: most of the box's height
}

// The field that has the typing shows a bar where the typing goes: after its text, before its
// placeholder, at the right edge of a text shown to its end. Nothing else of the text changes.
TEST(UiTextTest, AFocusedFieldShowsACaretWhereTheTypingGoes) {
  TextRasterizer text = uiTextRasterizer(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets");
  const Color caretColor{1, 0, 0, 1};
  auto draw = [&](std::string s, TextCaret caret) {
    auto made = text(TextDraw{std::move(s), 200, 40, 24, {0, 0, 0, 1}, true, caret, caretColor});
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : Picture{};
  };
  auto alphaAt = [](const Picture& p, int x, int y) {
    return p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3];
  };
  // The columns where `a` and `b` differ, and the columns `a` has ink in.
  auto columns = [&](const Picture& a, const Picture& b) {
    std::pair<int, int> changed{a.width, -1}, inked{a.width, -1};
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
        if (!std::equal(a.pixels.begin() + at, a.pixels.begin() + at + 4, b.pixels.begin() + at))
          changed = {std::min(changed.first, x), std::max(changed.second, x)};
        if (alphaAt(a, x, y) > 0) inked = {std::min(inked.first, x), std::max(inked.second, x)};
      }
    return std::pair{changed, inked};
  };
  struct Case {
    const char* text;
    TextCaret caret;
  } cases[] = {{"luna", TextCaret::AfterText},
               {"Code", TextCaret::BeforeText},
               {"abcdefghijklmnopqrstuvwxyzabcdefghij", TextCaret::AfterText}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Picture plain = draw(c.text, TextCaret::None);
    const Picture shown = draw(c.text, c.caret);
    auto [changed, inked] = columns(plain, shown);
    ASSERT_GE(changed.second, changed.first) << "no caret drawn";
    EXPECT_LE(changed.second - changed.first, 4) << "a thin bar";
    if (c.caret == TextCaret::BeforeText) {
      EXPECT_LT(changed.second, inked.first);
      EXPECT_GE(changed.second, inked.first - 6);
    } else if (inked.second < plain.width - 8) {
      EXPECT_GT(changed.first, inked.second);
      EXPECT_LE(changed.first, inked.second + 6);
    } else {
      EXPECT_GE(changed.second, plain.width - 4) << "at the right edge";
    }
    // Drawn in the caret's colour, over most of the line's height.
    const int x = changed.first;
    int tall = 0;
    for (int y = 0; y < shown.height; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y) * shown.width + x) * 4;
      tall += shown.pixels[at] == 255 && shown.pixels[at + 1] == 0 && shown.pixels[at + 3] == 255;
    }
    EXPECT_GE(tall, 20);
  }
  // An empty field with the typing shows the caret alone, in the middle.
  auto [changed, inked] = columns(draw("", TextCaret::None), draw("", TextCaret::BeforeText));
  EXPECT_NEAR(changed.first, 100, 4);
  EXPECT_EQ(inked.second, -1);
}

TEST_F(GlRendererTest, TextThatCannotBeRasterisedIsLeftOutWithOneErrorLine) {
  auto failing = make([](const TextDraw&) -> Result<Picture> { return fail("no font"); });
  auto none = make({});
  ASSERT_TRUE(failing);
  ASSERT_TRUE(none);
  auto& text = child(canvas(), {0, 0, 50, 50}).addComponent<Text>();
  text.text = "Hi";
  text.color = {1, 1, 1, 1};
  for (GlRenderer* r : {failing.get(), none.get()}) {
    for (int i = 0; i < 2; ++i) {
      runtime.frame();
      auto f = r->readFrame();
      ASSERT_TRUE(f) << f.error().message;
      EXPECT_TRUE(pixelIs(*f, 25, 25, kBlack));
    }
  }
  std::vector<std::string> errors;
  for (const auto& line : log.lines())
    if (line.level == LogLevel::Error) errors.push_back(line.text);
  EXPECT_EQ(errors, std::vector<std::string>{"renderer: text \"Hi\": no font"});
}

// A 4:3 camera picture with a coloured band along each side and green in the middle; the left
// and right bands cover the full height, the top and bottom bands run between them.
std::shared_ptr<const Picture> bandedPicture(Color middle = {0, 1, 0, 1}) {
  constexpr int kWidth = 40, kHeight = 30, kBand = 5;
  Picture p = filled(kWidth, kHeight, middle);
  auto paint = [&](int x, int y, std::array<std::uint8_t, 3> c) {
    std::copy(c.begin(), c.end(), p.pixels.begin() + (y * kWidth + x) * 4);
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x < kBand)
        paint(x, y, {255, 255, 0});
      else if (x >= kWidth - kBand)
        paint(x, y, {0, 255, 255});
      else if (y < kBand)
        paint(x, y, {255, 0, 0});
      else if (y >= kHeight - kBand)
        paint(x, y, {0, 0, 255});
    }
  return std::make_shared<Picture>(std::move(p));
}

// The camera picture covers a portrait screen with its aspect kept: scaled by 160 / 30, so its
// rows span the screen's height and only its middle 90 / (160 / 30) = 16.9 columns show.
TEST_F(MeshScene, TheCameraBackdropCoversTheScreenUnderTheSceneAndTheUi) {
  ASSERT_TRUE(renderer);
  runtime.setScreenSize({90, 160});
  std::shared_ptr<const Picture> backdrop = bandedPicture();
  int asked = 0;
  runtime.setCameraBackdrop([&] {
    ++asked;
    return backdrop;
  });
  Object& shown = quad({0, 0, 3}, 0, {1, 1, 1, 1});
  Vec3 centre = onScreen(shown, {});
  Vec3 edge = onScreen(shown, {0.45f, 0, 0});
  panel(canvas(), {centre.x - 2, centre.y - 2, 4, 4}, {0, 0, 1, 1});
  Picture f = frame();
  EXPECT_EQ(asked, 1);
  struct Case {
    float x, y;
    Rgb colour;
  } cases[] = {
      {45, 159, kRed},
      {45, 0, kBlue},
      {2, 159, kRed},
      {87, 0, kBlue},
      {0, 120, kGreen},
      {89, 120, kGreen},
      {0, 40, kGreen},
      {89, 40, kGreen},
      {edge.x, edge.y, kWhite},     // the 3D quad over the picture
      {centre.x, centre.y, kBlue},  // the UI over the quad
  };
  for (const auto& c : cases) EXPECT_TRUE(pixelIs(f, c.x, c.y, c.colour)) << c.x << " " << c.y;

  // A new picture of the same size replaces the old one's pixels.
  backdrop = bandedPicture({1, 0, 1, 1});
  runtime.frame();
  EXPECT_TRUE(pixelIs(frame(), 0, 120, {255, 0, 255}));

  runtime.setCameraBackdrop(nullptr);
  runtime.frame();
  f = frame();
  EXPECT_TRUE(pixelIs(f, 0, 120, kBlack));
  EXPECT_TRUE(pixelIs(f, edge.x, edge.y, kWhite));
}

// A landscape picture on a landscape screen wider than it is cut at its top and bottom instead.
TEST_F(GlRendererTest, AWideScreenCutsTheCameraBackdropAtTopAndBottom) {
  ASSERT_TRUE(renderer);
  runtime.setScreenSize({200, 100});  // scale 5: 150 of the picture's 30 rows * 5 overflow
  runtime.setCameraBackdrop([] { return bandedPicture(); });
  Picture f = frame();
  EXPECT_TRUE(pixelIs(f, 1, 50, {255, 255, 0}));
  EXPECT_TRUE(pixelIs(f, 198, 50, {0, 255, 255}));
  EXPECT_TRUE(pixelIs(f, 100, 95, kGreen));
  EXPECT_TRUE(pixelIs(f, 100, 5, kGreen));
}

// The busy spinner: a ring three quarters drawn, in the middle of its rect, its gap turning
// with the object (the loader turns it clockwise). `turn` is where the gap's middle points,
// counter-clockwise from the right.
TEST_F(GlRendererTest, TheSpinnerIconIsARingWhoseGapTurnsWithItsObject) {
  ASSERT_TRUE(renderer);
  Object& spinner = child(canvas(), {50, 0, 100, 100}, "Spinner");
  auto& icon = spinner.addComponent<VectorIcon>();
  icon.icon = "spinner";
  icon.color = {0, 1, 0, 1};
  // Ring points 42 px from the centre (100, 50): right, top, left, bottom.
  const std::pair<float, float> right{142, 50}, top{100, 92}, left{58, 50}, bottom{100, 8};
  struct Case {
    float turn;
    std::pair<float, float> gap;
  } cases[] = {{0, right}, {90, top}, {180, left}, {-90, bottom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    // The gap spans 90 degrees from the turn: its middle is 45 degrees on from it.
    spinner.setLocalRotation(Quat::euler({0, 0, c.turn - 45}));
    runtime.frame();
    Picture f = frame();
    for (auto point : {right, top, left, bottom})
      EXPECT_TRUE(pixelIs(f, point.first, point.second, point == c.gap ? kBlack : kGreen))
          << point.first << " " << point.second;
    EXPECT_TRUE(pixelIs(f, 100, 50, kBlack));  // the middle stays open
    EXPECT_TRUE(pixelIs(f, 40, 50, kBlack));   // nothing outside the square
  }
  // Another name draws nothing.
  icon.icon = "star";
  runtime.frame();
  EXPECT_TRUE(pixelIs(frame(), 142, 50, kBlack));
}

// A canvas that scales from a reference twice the screen's size: texts are rasterised at their
// size in pixels, and a picture that keeps its aspect is letterboxed over what is under it.
TEST_F(GlRendererTest, ScaledCanvasesLetterboxedPicturesAndIconsOnRawImages) {
  ASSERT_TRUE(renderer);
  Object& root = canvas();
  auto& c = *root.getComponent<Canvas>();
  c.referenceResolution = {400, 200};
  c.matchWidthOrHeight = 1;
  auto& text = child(root, {20, 20, 160, 80}).addComponent<Text>();
  text.text = "Hola";
  text.fontSize = 48;
  text.color = {0, 1, 0, 1};
  panel(root, {200, 0, 200, 200}, {0, 0, 1, 1});
  auto& wide = child(root, {200, 0, 200, 200}).addComponent<RawImage>();
  wide.texture = std::make_shared<Picture>(filled(4, 2, {1, 0, 0, 1}));
  wide.preserveAspect = true;
  // Without a picture a letterboxed surface shows nothing; an icon shows in its colour.
  child(root, {0, 120, 80, 80}).addComponent<RawImage>().preserveAspect = true;
  auto& pin = child(root, {100, 120, 80, 80}).addComponent<RawImage>();
  pin.icon = "close";
  pin.color = {1, 1, 1, 1};
  Picture f = frame();
  ASSERT_EQ(rasterised.size(), 1u);
  EXPECT_EQ(rasterised[0].width, 80);
  EXPECT_EQ(rasterised[0].height, 40);
  EXPECT_EQ(rasterised[0].pixelSize, 24);
  struct Case {
    float x, y;
    Rgb colour;
  } cases[] = {
      {11, 11, kGreen},
      {9, 9, kBlack},  // the text's box, in pixels
      // The 2:1 picture in a 100 x 100 square: 100 x 50, centred, blue above and below.
      {150, 50, kRed},
      {101, 26, kRed},
      {150, 20, kBlue},
      {150, 80, kBlue},
      {20, 80, kBlack},  // no picture yet: nothing drawn
      // The cross: its middle and a corner of its square are inked, the middle of an edge not.
      {70, 80, kWhite},
      {60, 70, kWhite},
      {70, 65, kBlack},
  };
  for (const auto& at : cases) EXPECT_TRUE(pixelIs(f, at.x, at.y, at.colour));
}

TEST_F(GlRendererTest, APictureThatWentAwayFreesItsTexture) {
  ASSERT_TRUE(renderer);
  Object& root = canvas();
  auto& a = child(root, {0, 0, 10, 10}).addComponent<RawImage>();
  auto& b = child(root, {20, 0, 10, 10}).addComponent<RawImage>();
  a.texture = fourColours();
  b.texture = a.texture;
  ASSERT_TRUE(renderer->draw());
  EXPECT_EQ(renderer->pictureTextureCount(), 1u);

  a.texture = std::make_shared<Picture>(filled(4, 4, {0, 0, 1, 1}));
  ASSERT_TRUE(renderer->draw());
  EXPECT_EQ(renderer->pictureTextureCount(), 2u);
  b.texture.reset();  // the first picture is gone now
  ASSERT_TRUE(renderer->draw());
  EXPECT_EQ(renderer->pictureTextureCount(), 1u);
  a.texture.reset();
  ASSERT_TRUE(renderer->draw());
  EXPECT_EQ(renderer->pictureTextureCount(), 0u);
}

// A video's frames replace one another at one size; each new one shows, not the one before.
TEST_F(GlRendererTest, APictureReplacedByOneOfTheSameSizeShowsTheNewOne) {
  ASSERT_TRUE(renderer);
  auto& image = child(canvas(), {0, 0, 40, 40}).addComponent<RawImage>();
  const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const Rgb shown[] = {kRed, kGreen, kBlue};
  for (int i = 0; i < 3; ++i) {
    image.texture = std::make_shared<Picture>(filled(4, 4, colours[i]));
    ASSERT_TRUE(renderer->draw());
    EXPECT_TRUE(pixelIs(frame(), 20, 20, shown[i])) << i;
    EXPECT_EQ(renderer->pictureTextureCount(), 1u);
  }
}

TEST_F(GlRendererTest, AFrameIsDrawnOnceAFrameOfTheLoop) {
  ASSERT_TRUE(renderer);
  auto& image = *panel(canvas(), {0, 0, 50, 50}, {1, 0, 0, 1}).getComponent<Image>();
  runtime.frame();
  EXPECT_TRUE(pixelIs(frame(), 10, 10, kRed));
  image.color = {0, 1, 0, 1};
  EXPECT_TRUE(pixelIs(frame(), 10, 10, kRed));
  runtime.frame();
  EXPECT_TRUE(pixelIs(frame(), 10, 10, kGreen));
}

TEST_F(GlRendererTest, ACaptureOfTheScreenIsAPngOfTheDrawnScene) {
  ASSERT_TRUE(renderer);
  test::TempDir dir("render");
  runtime.setDataDir(dir.path());
  runtime.setRenderer(renderer.get());
  panel(canvas(), {150, 50, 50, 50}, {0, 0, 1, 1});
  runtime.captureScreen("shot.png");
  runtime.frame();
  auto shot = loadPicture(dir / "shot.png");
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->width, 200);
  EXPECT_EQ(shot->height, 100);
  EXPECT_TRUE(pixelIs(*shot, 175, 75, kBlue));
  EXPECT_TRUE(pixelIs(*shot, 25, 25, kBlack));
}

TEST_F(GlRendererTest, TheLazyRendererLoadsTheModuleOrSaysWhyItCannot) {
  panel(canvas(), {0, 0, 50, 50}, {0, 1, 0, 1});
  std::string bin = std::string(OVRENTA_BINARY_DIR) + "/bin/";
  // A module that loads but is not the renderer's.
  ::setenv("OVRENTA_RENDER_MODULE", (bin + "libovrenta_trackers.so").c_str(), 1);
  auto wrong = makeLazyRenderer(runtime, {});
  auto drawn = wrong->draw();
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().message,
            "the renderer cannot start: the renderer module has no entry point");
  auto read = wrong->readFrame();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, drawn.error().message);

  ::setenv("OVRENTA_RENDER_MODULE", (bin + "libovrenta_render.so").c_str(), 1);
  auto loaded = makeLazyRenderer(runtime, {});
  auto f = loaded->readFrame();
  ::unsetenv("OVRENTA_RENDER_MODULE");
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_TRUE(pixelIs(*f, 25, 25, kGreen));
  EXPECT_TRUE(pixelIs(*f, 75, 25, kBlack));
}

}  // namespace
}  // namespace ovrenta
