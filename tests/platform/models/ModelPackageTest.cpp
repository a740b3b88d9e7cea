#include "platform/models/ModelPackage.h"

#include <gtest/gtest.h>

#include "platform/engine/Runtime.h"
#include "platform/media/Picture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/scene3d/LegacyAnimation.h"
#include "platform/scene3d/MeshRenderer.h"

namespace ovrenta {
namespace {

class ModelPackageTest : public ::testing::Test {
 protected:
  ModelPackageTest() : runtime(log, TimeMode::Virtual, Runtime::Services{}) { log.silence(); }
  Log log;
  Runtime runtime;
};

std::vector<std::uint8_t> pictureBytes() {
  Picture p{2, 1, {255, 0, 0, 255, 0, 255, 0, 255}};
  return *encodePng(p);
}

TEST_F(ModelPackageTest, TakesTheNamedTreeWithTransformsMaterialsAndClip) {
  GlbBuilder glb;
  auto png = pictureBytes();
  int mat = glb.addMaterial("skin", {1, 0.5f, 0, 1}, png);
  int mesh = glb.addSquareMesh("square", mat);
  glb.addNode("otro");
  int root = glb.addNode("modelo3d", -1, {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2});
  glb.addNode("pantalla", root, {0.5f, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}, {1, 1, 1}, mesh);
  glb.addTranslationAnimation("spin", root, {0, 2}, {{1, 2, 3}, {1, 4, 3}});
  auto package = ModelPackage::loadMemory(glb.build(), "box.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_TRUE(package->contains("modelo3d"));
  Object* model = package->take("modelo3d", runtime.scene());
  package->release();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(package->released());
  EXPECT_EQ(model->localPosition(), (Vec3{1, 2, 3}));
  EXPECT_EQ(model->localScale(), (Vec3{2, 2, 2}));
  Object* part = model->findDescendant("pantalla");
  ASSERT_NE(part, nullptr);
  EXPECT_NEAR(part->localRotation().y, 0.7071068f, 1e-6);
  auto* renderer = part->getComponent<MeshRenderer>();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->kind(), "MeshRenderer");
  EXPECT_EQ(renderer->mesh->indices.size(), 6u);
  EXPECT_EQ(renderer->material.name, "skin");
  EXPECT_EQ(renderer->material.color, (Color{1, 0.5f, 0, 1}));
  ASSERT_TRUE(renderer->material.mainTexture);
  EXPECT_EQ(renderer->material.mainTexture->width, 2);
  EXPECT_EQ(renderer->material.mainTexture->pixels[4], 0);  // second pixel green
  auto* animation = model->getComponent<LegacyAnimation>();
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->clip->name, "spin");
  animation->sample(1);
  EXPECT_NEAR(model->localPosition().y, 3, 1e-5);
  // Only the asked-for subtree is made.
  EXPECT_EQ(runtime.scene().find("otro", Inactive::Include), nullptr);
}

TEST_F(ModelPackageTest, RefusesWhatIsNotAModelPackage) {
  GlbBuilder glb;
  glb.addNode("modelo3d");
  auto good = glb.build();
  auto truncated = std::vector<std::uint8_t>(good.begin(), good.begin() + 30);
  auto badJson = encodeGlb(nlohmann::json::array({1, 2}), {});
  std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{"text", text}, {"truncated", truncated}, {"json", badJson}, {"empty", {}}};
  for (const auto& c : cases) {
    auto package = ModelPackage::loadMemory(c.bytes, "x.vexelpk");
    EXPECT_FALSE(package) << c.what;
    if (!package) {
      EXPECT_EQ(package.error().message.rfind("x.vexelpk: ", 0), 0u) << c.what;
    }
  }
  EXPECT_FALSE(ModelPackage::load("/nonexistent/box_ANDROID.vexelpk"));
}

// Accessors that point past their buffer leave the mesh out instead of reading beyond it.
TEST_F(ModelPackageTest, OutOfRangeAccessorsAreLeftOut) {
  GlbBuilder glb;
  int mesh = glb.addSquareMesh("square", -1);
  glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  auto bytes = glb.build();
  // Raise the position accessor's count far beyond its data.
  std::string all(bytes.begin(), bytes.end());
  auto at = all.find("\"count\":4");
  ASSERT_NE(at, std::string::npos);
  all.replace(at, 9, "\"count\":9");
  auto package = ModelPackage::loadMemory(std::vector<std::uint8_t>(all.begin(), all.end()), "m");
  if (!package) return;  // refusing the whole package is as good
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  auto* renderer = model->getComponent<MeshRenderer>();
  if (renderer != nullptr) {
    EXPECT_TRUE(renderer->mesh->indices.empty());
  }
}

}  // namespace
}  // namespace ovrenta
