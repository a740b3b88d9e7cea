// Model materials as they come out of packages, drawn and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/engine/Runtime.h"
#include "platform/media/Picture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/HeadlessScene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {
namespace {

// Plain signed ints rather than bytes, so that differences may go negative and `at` can return a
// value no pixel has.
struct Rgb {
  int r = 0, g = 0, b = 0;
  int sum() const { return r + g + b; }
};

// `rgba` must hold four bytes per pixel, width * height * 4 in all; an 8 x 1 picture takes 32.
std::vector<std::uint8_t> png(int width, int height, std::vector<std::uint8_t> rgba) {
  return *encodePng(Picture{width, height, PixelBytes(rgba.begin(), rgba.end())});
}

// One texel gives the same value wherever it is sampled, so texture coordinates and filtering play
// no part in cases that use it.
std::vector<std::uint8_t> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a = 255) {
  return png(1, 1, {r, g, b, a});
}

// A unit square in the XY plane with its normal towards -Z, facing the camera at the origin.
// Texture v runs from 1 at the bottom edge to 0 at the top, and u rises with x, so the left half
// of a picture lands on negative x.
GlbMeshData square() {
  GlbMeshData d;
  d.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  d.normals.assign(4, {0, 0, -1});
  d.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Counter-clockwise seen from -Z, where the camera is.
  d.indices = {0, 2, 1, 0, 3, 2};
  return d;
}

// Each test builds a material, sends it through the package writer and loader with `model`, draws
// with `frame`, and samples with `at` at a point given in the object's own space. Tests that loop
// over cases clear the scene and assign a new `camera` for each, because `at` projects through
// that pointer.
struct LitMaterialTest : HeadlessScene {
  void SetUp() override {
    // The base creates the camera, so it has to run before the field of view is set. The 40
    // belongs to this camera alone; a test that replaces `camera` gets the default of `Camera`
    // instead.
    HeadlessScene::SetUp();
    camera->fieldOfView = 40;
  }

  // The package's "modelo3d" node, a mesh of `data` with `material`, placed at `at`.
  Object& model(const GlbMaterial& material, const GlbMeshData& data, Vec3 at,
                Quat turn = Quat::identity()) {
    GlbBuilder glb;
    int mesh = glb.addMesh("mesh", data, glb.addMaterial(material));
    // The node is written with no offset, turn or scaling of its own; placement is set on the
    // object after it is taken into the scene.
    glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
    auto package = ModelPackage::loadMemory(glb.build(), "test.vexelpk");
    EXPECT_TRUE(package) << package.error().message;
    Object* o = package->take("modelo3d", runtime.scene());
    o->setLocalPosition(at);
    o->setLocalRotation(turn);
    return *o;
  }

  // An unlit green quad behind everything, for what shows through.
  void greenWall() {
    Object& wall = runtime.scene().createObject("wall");
    wall.setLocalPosition({0, 0, 8});
    wall.setLocalScale({20, 20, 1});
    auto& r = wall.addComponent<MeshRenderer>();
    r.mesh = Mesh::builtin("quad");
    r.material.color = {0, 1, 0, 1};
  }

  // Screen y counts up from the bottom while picture rows run from the top, hence the flip: at
  // height 160, y = 0 reads row 159. A point off the picture gives -999 in each channel, which
  // cannot come near a real colour, so a misplaced sample fails the check instead of reading
  // outside the pixels.
  static Rgb at(const Picture& f, Vec3 screen) {
    int column = static_cast<int>(screen.x);
    int row = f.height - 1 - static_cast<int>(screen.y);
    if (column < 0 || column >= f.width || row < 0 || row >= f.height) return {-999, -999, -999};
    const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(row) * f.width + column) * 4];
    return {p[0], p[1], p[2]};
  }
  Rgb at(const Picture& f, const Object& o, Vec3 local) const {
    return at(f, camera->worldToScreenPoint(o.transformPoint(local)));
  }
};

// Compares channel by channel, so one channel beyond the tolerance is enough to fail. Returning an
// AssertionResult puts both colours in the failure message.
testing::AssertionResult near(Rgb got, Rgb want, int tolerance = 3) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << got.r << " " << got.g << " " << got.b << ", not " << want.r
                                     << " " << want.g << " " << want.b;
}

TEST_F(LitMaterialTest, ALitCubeShowsEachFaceItSeesInItsOwnShadeBrightestOnTop) {
  GlbMaterial red;
  red.baseColor = {0.8f, 0.1f, 0.1f, 1};
  red.roughness = 0.7f;
  Object& cube = model(red, GlbMeshData::box({1, 1, 1}), {0, 0, 4}, Quat::euler({30, 40, 0}));
  Picture f = frame();
  struct Seen {
    Vec3 normal;
    Rgb colour;
  };
  std::vector<Seen> seen;
  for (Vec3 n : {Vec3{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}) {
    Vec3 centre = cube.transformPoint(n * 0.5f);
    Vec3 worldNormal = cube.rotation().rotate(n);
    // Skips faces turned away or nearly edge-on. With the cube's centre 4 ahead of the camera the
    // product is -4 * worldNormal.z - 0.5, so a face counts when its normal's z is below -0.15.
    if (worldNormal.dot(camera->object().position() - centre) <= 0.1f) continue;
    seen.push_back({worldNormal, at(f, camera->worldToScreenPoint(centre))});
  }
  // Must stop the test when it fails, since the maximum taken below is dereferenced and needs a
  // non-empty list.
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    EXPECT_GT(s.colour.r, 2 * s.colour.g) << "red faces";
    EXPECT_GT(s.colour.r, 20);
  }
  // Shading that ignored the normal would give the faces equal reds, so every pair has to differ
  // by more than 12.
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j)
      EXPECT_GT(std::abs(seen[i].colour.r - seen[j].colour.r), 12)
          << seen[i].colour.r << " and " << seen[j].colour.r;
  // The top face is the one whose world normal points most upwards, whatever its place in the
  // list.
  auto top = std::ranges::max_element(seen, {}, [](const Seen& s) { return s.normal.y; });
  for (const Seen& s : seen) {
    // Compares addresses, not values, to leave out the top face itself; both refer to elements of
    // `seen`.
    if (&s != &*top) {
      EXPECT_GT(top->colour.r, s.colour.r);
    }
  }
  // Nothing around the cube: the inside never shows through a face.
  EXPECT_TRUE(near(at(f, Vec3{2, 2, 0}), {0, 0, 0}));
}

// Colours are linear in a package and pictures sRGB: each way in gives the same shade.
TEST_F(LitMaterialTest, UnlitColoursGoFromLinearToTheScreenThroughSrgb) {
  // The inputs of each case multiply to the same linear 0.2158605, which encodes to 128 in sRGB:
  // 0.5 * 1 * 0.4317210 in the last one. A texel of 128 must be decoded to linear first; used as
  // 0.502 directly it would come out near 188.
  struct Case {
    const char* what;
    float factor;
    std::uint8_t texel;  // 0: no texture
    float vertex;        // 0: no vertex colours
  } cases[] = {
      {"factor", 0.2158605f, 0, 0},
      {"texture", 1, 128, 0},
      {"vertex colour", 1, 0, 0.2158605f},
      {"all three", 0.5f, 255, 0.4317210f},
  };
  for (const auto& c : cases) {
    // Clearing takes the camera along with the last case's model, so a new one is needed before
    // anything is drawn or projected.
    runtime.scene().clear();
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
    GlbMaterial m;
    m.unlit = true;
    m.baseColor = {c.factor, c.factor, c.factor, 1};
    if (c.texel != 0) m.baseColorTexture.png = solid(c.texel, c.texel, c.texel);
    GlbMeshData d = square();
    if (c.vertex != 0) d.colors.assign(4, {c.vertex, c.vertex, c.vertex, 1});
    Object& o = model(m, d, {0, 0, 2});
    EXPECT_TRUE(near(at(frame(), o, {0, 0, 0}), {128, 128, 128}, 2)) << c.what;
  }
}

TEST_F(LitMaterialTest, AlphaModesAndTextureTransformDecideWhatShowsThrough) {
  // Pictures of two halves, wide enough that filtering leaves the middle of each alone.
  auto twoHalves = [](std::array<std::uint8_t, 4> left, std::array<std::uint8_t, 4> right) {
    std::vector<std::uint8_t> rgba;
    for (int x = 0; x < 8; ++x)
      rgba.insert(rgba.end(), x < 4 ? left.begin() : right.begin(),
                  x < 4 ? left.end() : right.end());
    return png(8, 1, rgba);
  };
  // Left half of the picture clear, right half opaque; both red.
  auto halves = twoHalves({255, 0, 0, 0}, {255, 0, 0, 255});
  auto redBlue = twoHalves({255, 0, 0, 255}, {0, 0, 255, 255});
  // Maps u to 0.5 + 0.5 * u, so the whole square reads the blue half: u = 0.2 becomes 0.6 and u =
  // 0.8 becomes 0.9.
  GlbTexture shifted{redBlue, {0.5f, 0}, 0, {0.5f, 1}};
  struct Case {
    const char* what;
    std::string mode;
    GlbTexture texture;
    // Multiplies the texture's alpha. At 0.4 even the opaque half falls below the mask's cutoff,
    // and both sides show the wall.
    float alpha;
    // Expected at x = -0.3 and 0.3, which is u = 0.2 and 0.8, well inside each half. Blending
    // mixes the encoded values: half of red 255 over half of green 255 gives 128, 128, 0, where a
    // linear mix would give about 188.
    Rgb left, right;
  } cases[] = {
      {"opaque ignores alpha", "OPAQUE", {halves}, 1, {255, 0, 0}, {255, 0, 0}},
      {"mask cuts out", "MASK", {halves}, 1, {0, 255, 0}, {255, 0, 0}},
      {"mask cuts below the cutoff", "MASK", {halves}, 0.4f, {0, 255, 0}, {0, 255, 0}},
      {"blend mixes", "BLEND", {halves}, 0.5f, {0, 255, 0}, {128, 128, 0}},
      {"no transform", "OPAQUE", {redBlue}, 1, {255, 0, 0}, {0, 0, 255}},
      {"offset and scale", "OPAQUE", shifted, 1, {0, 0, 255}, {0, 0, 255}},
  };
  for (const auto& c : cases) {
    runtime.scene().clear();
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
    // The wall makes a cut-out or clear pixel read green, which tells it apart from a black one.
    greenWall();
    GlbMaterial m;
    m.unlit = true;
    m.alphaMode = c.mode;
    m.baseColor = {1, 1, 1, c.alpha};
    m.baseColorTexture = c.texture;
    Object& o = model(m, square(), {0, 0, 2});
    Picture f = frame();
    EXPECT_TRUE(near(at(f, o, {-0.3f, 0, 0}), c.left)) << c.what << " (left)";
    EXPECT_TRUE(near(at(f, o, {0.3f, 0, 0}), c.right, 4)) << c.what << " (right)";
  }
}

TEST_F(LitMaterialTest, OnlyDoubleSidedMaterialsShowTheirBackLit) {
  for (bool doubleSided : {false, true}) {
    runtime.scene().clear();
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
    GlbMaterial m;
    m.baseColor = {0.9f, 0.9f, 0.9f, 1};
    m.doubleSided = doubleSided;
    // Turned half round: the camera sees its back.
    Object& o = model(m, square(), {0, 0, 2}, Quat::euler({0, 180, 0}));
    Rgb back = at(frame(), o, {0, 0, 0});
    if (doubleSided) {
      EXPECT_GT(back.sum(), 150) << "the back is drawn and lit as a front";
    } else {
      // No wall stands behind the square here, so an undrawn back leaves the black background.
      EXPECT_TRUE(near(back, {0, 0, 0})) << "the back is not drawn";
    }
  }
}

// Each texture and factor moves the shade of a square facing the camera the way it should.
TEST_F(LitMaterialTest, EachMaterialInputChangesTheShadeItShould) {
  enum Effect { Same, Darker, Brighter, Different };
  auto base = [] {
    // Red is well above green and blue, which the check on the plain shade below relies on.
    GlbMaterial m;
    m.baseColor = {0.6f, 0.3f, 0.2f, 1};
    m.roughness = 0.6f;
    return m;
  };
  // Each case shades the square twice: with `before` made to the base, then with `after` too.
  struct Case {
    const char* what;
    Effect effect;
    // Sets up what the case needs in both shades. The roughness case makes the surface metal here,
    // so that the roughness texture is the only change between the two.
    void (*before)(GlbMaterial&);
    void (*after)(GlbMaterial&);
  } cases[] = {
      {"flat normal map", Same, [](GlbMaterial&) {},
       [](GlbMaterial& m) { m.normal.png = solid(128, 128, 255); }},
      {"tilted normal map", Different, [](GlbMaterial&) {},
       [](GlbMaterial& m) { m.normal.png = solid(30, 128, 200); }},
      {"full occlusion", Darker, [](GlbMaterial&) {},
       [](GlbMaterial& m) { m.occlusion.png = solid(0, 0, 0); }},
      {"occlusion at no strength", Same, [](GlbMaterial&) {},
       [](GlbMaterial& m) {
         m.occlusion.png = solid(0, 0, 0);
         // Strength scales how far the texture darkens: 1 + 0 * (0 - 1) = 1, so even a black
         // occlusion picture changes nothing.
         m.occlusionStrength = 0;
       }},
      {"emission", Brighter, [](GlbMaterial&) {},
       [](GlbMaterial& m) {
         m.emissive = {0.3f, 0.3f, 0.3f};
       }},
      {"metal", Different, [](GlbMaterial&) {}, [](GlbMaterial& m) { m.metallic = 1; }},
      {"metal taken from the blue channel", Same, [](GlbMaterial&) {},
       [](GlbMaterial& m) {
         m.metallic = 1;
         // Blue 0 times the metallic factor 1 gives no metal, and green 255 leaves the roughness
         // factor at 0.6, so the shade must match the base.
         m.metallicRoughness.png = solid(0, 255, 0);
       }},
      {"roughness taken from the green channel", Different, [](GlbMaterial& m) { m.metallic = 1; },
       [](GlbMaterial& m) { m.metallicRoughness.png = solid(0, 40, 255); }},
  };
  auto shade = [&](const GlbMaterial& m) {
    runtime.scene().clear();
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
    return at(frame(), model(m, square(), {0, 0, 2}), {0, 0, 0});
  };
  for (const auto& c : cases) {
    GlbMaterial m = base();
    c.before(m);
    Rgb plain = shade(m);
    // Guards the comparison: two black or off-picture samples would agree with each other and let
    // a `Same` case pass without showing the square.
    EXPECT_GT(plain.r, plain.g) << c.what;
    // Applied to the same material, so it adds to what `before` did.
    c.after(m);
    Rgb got = shade(m);
    // Signed sum over the three channels, so the direction of the change counts for `Darker` and
    // `Brighter`.
    int change = got.sum() - plain.sum();
    switch (c.effect) {
      case Same:
        EXPECT_TRUE(near(got, plain, 3)) << c.what;
        break;
      case Darker:
        EXPECT_LT(change, -20) << c.what;
        break;
      case Brighter:
        EXPECT_GT(change, 20) << c.what;
        break;
      case Different:
        // Passes when at least one channel moves by more than 10, in either direction.
        EXPECT_FALSE(near(got, plain, 10)) << c.what;
        break;
    }
  }
}

TEST_F(LitMaterialTest, EmissiveStrengthRaisesTheEmissionPastOne) {
  Rgb shades[2];
  for (int i = 0; i < 2; ++i) {
    runtime.scene().clear();
    camera = &runtime.scene().createObject("Camera").addComponent<Camera>();
    GlbMaterial m;
    // A black base colour keeps diffuse light out of the reading, leaving the emission to set the
    // red.
    m.baseColor = {0, 0, 0, 1};
    m.emissive = {0.5f, 0, 0};
    // Red emission is 0.5 * 1 = 0.5 in the first round, about 188 once encoded, and 0.5 * 2 = 1 in
    // the second, which encodes to 255.
    m.emissiveStrength = i == 0 ? 1 : 2;
    shades[i] = at(frame(), model(m, square(), {0, 0, 2}), {0, 0, 0});
  }
  EXPECT_GT(shades[0].r, 180);  // sRGB of a half
  EXPECT_LT(shades[0].r, 210);
  EXPECT_GT(shades[1].r, 250);
}

}  // namespace
}  // namespace ovrenta
