// Skinned and morphing models from packages, bent by their clips and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Runtime.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "platform/render/HeadlessScene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LegacyAnimation.h"

namespace ovrenta {
namespace {

// Each test builds a small GLB in memory, loads it as a package into the headless scene, poses it
// with its clip and checks single points of the rendered picture. take() yields the model's root,
// whose LegacyAnimation sets the pose when sampled. drawnAt() renders a new frame per call, so a
// sample() has to come before the checks meant for that pose. The camera is placed after the base
// SetUp() has run.
struct ModelAnimationTest : HeadlessScene {
  void SetUp() override {
    HeadlessScene::SetUp();
    camera->object().setLocalPosition({0, 1, -5});
    camera->fieldOfView = 50;
  }

  // A failed load is recorded as a test failure and gives null, so callers stop on null before
  // using the model.
  Object* take(const GlbBuilder& glb) {
    auto package = ModelPackage::loadMemory(glb.build(), "moving.vexelpk");
    EXPECT_TRUE(package) << package.error().message;
    return package ? package->take("modelo3d", runtime.scene()) : nullptr;
  }
  // Whether something is drawn at the point of `o` (not the black clear).
  bool drawnAt(const Object& o, Vec3 local) {
    Picture f = frame();
    Vec3 p = camera->worldToScreenPoint(o.transformPoint(local));
    int column = static_cast<int>(p.x);
    // Screen y counts up from the bottom and picture rows count down from the top: in a frame 100
    // high, y = 10 is row 89.
    int row = f.height - 1 - static_cast<int>(p.y);
    // A point off the frame must fail by itself, because the false returned here would satisfy an
    // EXPECT_FALSE.
    if (column < 0 || column >= f.width || row < 0 || row >= f.height) {
      ADD_FAILURE() << "off the frame";
      return false;
    }
    const std::uint8_t* px = &f.pixels[(static_cast<std::size_t>(row) * f.width + column) * 4];
    return px[0] + px[1] + px[2] > 60;
  }
};

GlbMaterial plain() {
  GlbMaterial m;
  m.baseColor = {0.9f, 0.6f, 0.2f, 1};
  m.doubleSided = true;
  return m;
}

TEST_F(ModelAnimationTest, ASkinnedArmBendsAtItsElbowAsTheClipTurnsIt) {
  // A strip two units tall: its lower half follows the shoulder, its upper half the elbow.
  GlbMeshData arm;
  for (float y : {0.0f, 1.0f, 2.0f})
    for (float x : {-0.15f, 0.15f}) arm.positions.push_back({x, y, 0});
  // Vertices go in pairs up the strip, left then right: 0 and 1 at y = 0, 2 and 3 at y = 1, 4 and
  // 5 at y = 2.
  arm.indices = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
  // Joint numbers index the skin's list {shoulder, elbow}, not the nodes. The middle pair follows
  // the shoulder but lies level with the elbow's pivot.
  arm.joints.assign(6, {0, 1, 0, 0});
  arm.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0},
                 {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  GlbBuilder glb;
  int mesh = glb.addMesh("arm", arm, glb.addMaterial(plain()));
  int root = glb.addNode("modelo3d");
  int shoulder = glb.addNode("shoulder", root);
  int elbow = glb.addNode("elbow", shoulder, {0, 1, 0});
  int skinned = glb.addNode("armMesh", root, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 16> belowElbow = identity;
  // Element 13 is the y translation of a column-major matrix. It takes a hand vertex from y = 2 to
  // 1 in the elbow's space, and the elbow's own offset of 1 restores 2 at rest.
  belowElbow[13] = -1;
  glb.setSkin(skinned, glb.addSkin({shoulder, elbow}, {identity, belowElbow}));
  // A quaternion holds half the angle, so the sine and cosine of 45 degrees give a quarter turn
  // about Z.
  float s = std::sin(3.14159265f / 4);
  glb.addAnimation("bend", elbow, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, s, s});
  Object* model = take(glb);
  ASSERT_NE(model, nullptr);
  auto* animation = model->getComponent<LegacyAnimation>();
  ASSERT_NE(animation, nullptr);

  animation->sample(0);
  EXPECT_TRUE(drawnAt(*model, {0, 1.8f, 0})) << "straight: the hand is above the elbow";
  animation->sample(1);
  Object* joint = model->findDescendant("elbow");
  ASSERT_NE(joint, nullptr);
  EXPECT_FALSE(drawnAt(*model, {0, 1.8f, 0})) << "bent: nothing above the elbow";
  // This point is local to the elbow, so it turns with the joint.
  EXPECT_TRUE(drawnAt(*joint, {0, 0.8f, 0})) << "bent: the hand went where the elbow turned it";
  // Turned about +Z, the hand goes to the package's -X side, which is +X in the scene.
  EXPECT_TRUE(drawnAt(*model, {0.7f, 1, 0})) << "bent towards the package's -X";
  EXPECT_FALSE(drawnAt(*model, {-0.7f, 1, 0})) << "not towards the package's +X";
  EXPECT_TRUE(drawnAt(*model, {0, 0.5f, 0})) << "the upper arm stays";
}

TEST_F(ModelAnimationTest, AMorphTargetChangesTheSilhouetteAsItsWeightRises) {
  GlbMeshData square;
  square.positions = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
  square.indices = {0, 1, 2, 0, 2, 3};
  // The target raises the top edge by one.
  square.targets = {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}}};
  GlbBuilder glb;
  int mesh = glb.addMesh("grow", square, glb.addMaterial(plain()));
  int node = glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  glb.addAnimation("grow", node, "weights", {0, 1}, {0, 1});
  Object* model = take(glb);
  ASSERT_NE(model, nullptr);
  auto* animation = model->getComponent<LegacyAnimation>();
  ASSERT_NE(animation, nullptr);
  animation->sample(0);
  EXPECT_FALSE(drawnAt(*model, {0, 1.5f, 0}));
  EXPECT_TRUE(drawnAt(*model, {0, 0.5f, 0}));
  // Half way the weight is 0.5 and the top edge stands at 1 + 0.5 = 1.5, between the two points
  // checked.
  animation->sample(0.5f);
  EXPECT_TRUE(drawnAt(*model, {0, 1.4f, 0}));
  EXPECT_FALSE(drawnAt(*model, {0, 1.6f, 0}));
  animation->sample(1);
  EXPECT_TRUE(drawnAt(*model, {0, 1.8f, 0}));
}

}  // namespace
}  // namespace ovrenta
