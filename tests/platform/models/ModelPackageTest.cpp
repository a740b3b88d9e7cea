/*
 * Builds small binary glTF packages in memory and checks what ModelPackage makes of them. The
 * bytes come from GlbBuilder, or from hand-written JSON and a binary buffer passed to encodeGlb
 * where a test needs exact control of the layout. A package that loads has its modelo3d subtree
 * taken into the fixture's scene, and the components found on those objects are compared with the
 * input. The expected values differ from the input because the scene is mirrored in X: x changes
 * sign, rotations negate y and z, and triangles swap two corners. Damaged input must give an error
 * result that opens with the name handed to loadMemory.
 */
#include "platform/models/ModelPackage.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <array>

#include "platform/engine/Runtime.h"
#include "platform/media/Picture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/scene3d/LegacyAnimation.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/scene3d/SkinnedMesh.h"

namespace ovrenta {
namespace {

// The log is declared before the runtime because the runtime's constructor is given it: members
// are built in declaration order and destroyed in reverse, so the log is there for the runtime's
// whole life.
class ModelPackageTest : public ::testing::Test {
 protected:
  ModelPackageTest() : runtime(log, TimeMode::Virtual, Runtime::Services{}) { log.silence(); }
  Log log;
  Runtime runtime;
};

// A PNG of one red and one green pixel, four bytes each. The two differ in their first byte, so
// reading byte 4 of the decoded picture tells whether the pixels kept their order. The encoder's
// result is dereferenced unchecked, since this input is expected to encode.
std::vector<std::uint8_t> pictureBytes() {
  Picture p{2, 1, {255, 0, 0, 255, 0, 255, 0, 255}};
  return *encodePng(p);
}

// Covers the whole path for one package: a node outside the wanted tree, a parent with a transform
// and a clip, and a child carrying the mesh and its textured material.
TEST_F(ModelPackageTest, TakesTheNamedTreeWithTransformsMaterialsAndClip) {
  GlbBuilder glb;
  auto png = pictureBytes();
  int mat = glb.addMaterial("skin", {1, 0.5f, 0, 1}, png);
  int mesh = glb.addSquareMesh("square", mat);
  glb.addNode("otro");
  int root = glb.addNode("modelo3d", -1, {1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2});
  // The rotation is a quarter turn about Y, as the sine and cosine of 45 degrees are both
  // 0.7071068.
  glb.addNode("pantalla", root, {0.5f, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}, {1, 1, 1}, mesh);
  glb.addTranslationAnimation("spin", root, {0, 2}, {{1, 2, 3}, {1, 4, 3}});
  auto package = ModelPackage::loadMemory(glb.build(), "box.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_TRUE(package->contains("modelo3d"));
  Object* model = package->take("modelo3d", runtime.scene());
  package->release();
  // From here on the package has been released, so every check below also shows that the objects,
  // mesh, texture and clip taken from it do not depend on it.
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(package->released());
  // Packages are right-handed: their nodes, meshes and clips come into the scene mirrored in X.
  EXPECT_EQ(model->localPosition(), (Vec3{-1, 2, 3}));
  EXPECT_EQ(model->localScale(), (Vec3{2, 2, 2}));
  Object* part = model->findDescendant("pantalla");
  ASSERT_NE(part, nullptr);
  // Mirroring in X keeps the x and w of a quaternion and negates y and z, so the turn about Y runs
  // the other way.
  EXPECT_NEAR(part->localRotation().y, -0.7071068f, 1e-6);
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
  // Time 1 lies halfway between the keys at 0 and 2, so y is halfway from 2 to 4, which is 3. Both
  // keys have x = 1, which must stay at -1: the clip has to be mirrored like the node, or playing
  // it would throw the model to the other side.
  animation->sample(1);
  EXPECT_NEAR(model->localPosition().x, -1, 1e-5);
  EXPECT_NEAR(model->localPosition().y, 3, 1e-5);
  // Only the asked-for subtree is made.
  EXPECT_EQ(runtime.scene().find("otro", Inactive::Include), nullptr);
}

// What bends a mesh is mirrored with it: morph target offsets, inverse bind matrices (S M S,
// S flipping X) and rotation keys.
TEST_F(ModelPackageTest, SkinsMorphTargetsAndRotationKeysComeInMirroredInX) {
  GlbMeshData d;
  d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  d.indices = {0, 1, 2};
  d.joints.assign(3, {0, 0, 0, 0});
  d.weights.assign(3, {1, 0, 0, 0});
  // One offset per vertex; only the first vertex moves, and its three different components show
  // that x alone changes sign.
  d.targets = {{{1, 0.5f, 0.25f}, {0, 0, 0}, {0, 0, 0}}};
  GlbBuilder glb;
  int mesh = glb.addMesh("bent", d, glb.addMaterial("m", {1, 1, 1, 1}));
  int root = glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  int joint = glb.addNode("joint", root);
  // Column-major: a shear taking y into x, and a move of (1, 2, 3).
  std::array<float, 16> bind{1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  glb.setSkin(root, glb.addSkin({joint}, {bind}));
  // A third of a turn about (1, 1, 1).
  glb.addAnimation("turn", joint, "rotation", {0, 1}, {0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f});
  auto package = ModelPackage::loadMemory(glb.build(), "bent.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  auto* skin = model->getComponent<SkinnedMesh>();
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->inverseBind.size(), 1u);
  // An entry changes sign when exactly one of its row and column is x. The shear 0.5 becomes -0.5
  // and the move's 1 becomes -1, while the first diagonal entry is flipped twice and stays 1.
  EXPECT_EQ(skin->inverseBind[0],
            (std::array<float, 16>{1, 0, 0, 0, -0.5f, 1, 0, 0, 0, 0, 1, 0, -1, 2, 3, 1}));
  ASSERT_EQ(skin->deformation->targets.size(), 1u);
  EXPECT_EQ(skin->deformation->targets[0][0], (Vec3{-1, 0.5f, 0.25f}));
  auto* animation = model->getComponent<LegacyAnimation>();
  ASSERT_NE(animation, nullptr);
  // Time 1 is the last key, so the sampled value is that key itself, (0.5, 0.5, 0.5, 0.5), with y
  // and z negated.
  animation->sample(1);
  Quat turned = model->findDescendant("joint")->localRotation();
  EXPECT_NEAR(turned.x, 0.5f, 1e-5);
  EXPECT_NEAR(turned.y, -0.5f, 1e-5);
  EXPECT_NEAR(turned.z, -0.5f, 1e-5);
  EXPECT_NEAR(turned.w, 0.5f, 1e-5);
}

// A node placed by a matrix: a quarter turn about +Y (taking +Z to +X) and a move of (1, 2, 3),
// which in the scene take +Z to -X and move to (-1, 2, 3).
TEST_F(ModelPackageTest, ANodeMatrixComesInMirroredInX) {
  // The matrix is column-major: the first column (0, 0, -1) is where +X goes, the third (1, 0, 0)
  // is where +Z goes, and the last holds the move.
  nlohmann::json gltf = {
      {"asset", {{"version", "2.0"}}},
      {"nodes",
       {{{"name", "modelo3d"}, {"matrix", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1}}}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0}};
  auto package = ModelPackage::loadMemory(encodeGlb(gltf, {}), "placed.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->localPosition(), (Vec3{-1, 2, 3}));
  // The mirroring must not surface as a negative scale; it belongs in the position and rotation
  // alone.
  EXPECT_EQ(model->localScale(), (Vec3{1, 1, 1}));
  // The turn is checked by what it does to two axes, because a quaternion and its negation are the
  // same rotation and comparing components could fail on a right answer.
  Vec3 front = model->localRotation().rotate({0, 0, 1});
  EXPECT_NEAR(front.x, -1, 1e-5);
  EXPECT_NEAR(front.z, 0, 1e-5);
  Vec3 up = model->localRotation().rotate({0, 1, 0});
  EXPECT_NEAR(up.y, 1, 1e-5);
}

TEST_F(ModelPackageTest, RefusesWhatIsNotAModelPackage) {
  GlbBuilder glb;
  glb.addNode("modelo3d");
  auto good = glb.build();
  // Thirty bytes hold the 12-byte GLB header, the 8-byte header of the first chunk and only 10
  // bytes of its JSON, so the lengths declared there run past the end.
  auto truncated = std::vector<std::uint8_t>(good.begin(), good.begin() + 30);
  // The container is well formed here; only its JSON is wrong, being an array where glTF requires
  // an object.
  auto badJson = encodeGlb(nlohmann::json::array({1, 2}), {});
  // Twelve bytes, as long as a GLB header, so length alone does not tell this text from a package.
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
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means the message begins with the package name.
      EXPECT_EQ(package.error().message.rfind("x.vexelpk: ", 0), 0u) << c.what;
    }
  }
  // A file that cannot be opened is reported through the same kind of result as bad contents.
  EXPECT_FALSE(ModelPackage::load("/nonexistent/box_ANDROID.vexelpk"));
}

// A package that points outside its data, or at what it does not hold, is refused whole with
// the package and the place named.
TEST_F(ModelPackageTest, BrokenPackagesAreRefusedNamingThePackageAndThePlace) {
  auto square = [] {
    GlbMeshData d;
    d.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    d.indices = {0, 1, 2, 0, 2, 3};
    return d;
  };
  // Builds a one-node package after letting the callback alter the builder, the mesh data or the
  // material. The callback runs first, so its edits are in place when the mesh is added; it
  // returns the index of a skin to put on the node, or -1 for none.
  auto package = [&](auto change) {
    GlbBuilder glb;
    GlbMeshData d = square();
    GlbMaterial m;
    int skin = change(glb, d, m);
    int mesh = glb.addMesh("mesh", d, glb.addMaterial(m));
    int node = glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
    if (skin >= 0) glb.setSkin(node, skin);
    return glb.build();
  };
  auto good = package([](GlbBuilder&, GlbMeshData&, GlbMaterial&) { return -1; });
  // The binary chunk cut short: its last accessor runs past what is left.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 12);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"a truncated buffer", cut, ""},
      {"an index past the vertices", package([](GlbBuilder&, GlbMeshData& d, GlbMaterial&) {
         // Entry 4 is the middle corner of the second triangle. Four vertices allow indices 0 to
         // 3, and the message must name the offending 9.
         d.indices[4] = 9;
         return -1;
       }),
       "mesh 0 primitive 0: index 9 is past the 4 vertices"},
      {"a picture that does not decode", package([](GlbBuilder&, GlbMeshData&, GlbMaterial& m) {
         m.baseColorTexture.png = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8};
         return -1;
       }),
       ""},
      {"a skin naming a joint that is not there",
       package([](GlbBuilder& glb, GlbMeshData& d, GlbMaterial&) {
         // The vertices get complete joints and weights, so the skin's own joint list is the thing
         // at fault: the package has a single node, index 0, and the skin names 7.
         d.joints.assign(4, {0, 0, 0, 0});
         d.weights.assign(4, {1, 0, 0, 0});
         return glb.addSkin({7}, {});
       }),
       "skin 0: joint 7 is not a node of the package"},
      {"a morph target shorter than the mesh",
       package([](GlbBuilder&, GlbMeshData& d, GlbMaterial&) {
         // Two offsets for a mesh of four vertices.
         d.targets = {{{0, 1, 0}, {0, 1, 0}}};
         return -1;
       }),
       "mesh 0 primitive 0: morph target 0 POSITION does not match the positions"},
  };
  // The unaltered package must load; otherwise the refusals below could come from the helper's own
  // output and not from the change each case makes.
  ASSERT_TRUE(ModelPackage::loadMemory(good, "x.vexelpk"));
  for (const auto& c : cases) {
    auto loaded = ModelPackage::loadMemory(c.bytes, "x.vexelpk");
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().message.rfind("x.vexelpk: ", 0), 0u) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find(c.says), std::string::npos) << loaded.error().message;
  }
}

// A mesh whose primitives use two materials is drawn by the node and one object below it.
TEST_F(ModelPackageTest, EachMaterialOfAMeshHasItsOwnRenderer) {
  GlbBuilder glb;
  GlbMeshData left, right;
  left.positions = {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  right.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  left.indices = {0, 1, 2};
  right.indices = {0, 1, 2, 0, 2, 3};
  GlbMaterial red, blue;
  red.name = "red";
  blue.name = "blue";
  int redIndex = glb.addMaterial(red);
  int mesh = glb.addMesh("two", left, redIndex);
  glb.addPrimitive(mesh, right, glb.addMaterial(blue));
  // The second red primitive comes after the blue one, so the two reds are not neighbours and must
  // be joined by material, not by position in the list.
  glb.addPrimitive(mesh, left, redIndex);
  glb.addNode("modelo3d", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  auto package = ModelPackage::loadMemory(glb.build(), "two.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  auto* first = model->getComponent<MeshRenderer>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->material.name, "red");
  // Three indices from each red triangle, joined into one mesh.
  EXPECT_EQ(first->mesh->indices.size(), 6u) << "both red primitives";
  // The object for a further material is named after the node with # and a number, and hangs
  // directly below it.
  Object* second = model->findDescendant("modelo3d#1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->parent(), model);
  EXPECT_EQ(second->getComponent<MeshRenderer>()->material.name, "blue");
  EXPECT_EQ(second->getComponent<MeshRenderer>()->mesh->indices.size(), 6u);
}

// Quantised attributes (integers, normalised or not) read as the numbers they stand for.
TEST_F(ModelPackageTest, QuantisedAttributesReadAsTheirValues) {
  std::vector<std::uint8_t> bin;
  // Appends the raw bytes of a vector to the buffer and returns the buffer view that describes
  // them. Padding goes in before the offset is taken, so each view starts on a multiple of 4, and
  // the stated length leaves the padding out.
  auto put = [&](const auto& values) {
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::size_t at = bin.size();
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bin.insert(bin.end(), p, p + values.size() * sizeof(values[0]));
    return nlohmann::json{{"buffer", 0}, {"byteOffset", at}, {"byteLength", bin.size() - at}};
  };
  // Positions as plain shorts, placed by the node's scale; normals as normalised bytes; uvs as
  // normalised unsigned shorts; indices as bytes; colours as normalised unsigned bytes.
  std::vector<std::int16_t> positions = {-100, -100, 0, 0, 100, -100, 0, 0, 100, 100, 0, 0};
  // Each normal takes four bytes, the last being filler. As a normalised signed byte -127 reads as
  // -127/127, which is -1.
  std::vector<std::int8_t> normals = {0, 0, -127, 0, 0, 0, -127, 0, 0, 0, -127, 0};
  std::vector<std::uint16_t> uvs = {0, 65535, 65535, 65535, 65535, 0};
  std::vector<std::uint8_t> colours = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128};
  // The fourth index only fills the view; the accessor counts three.
  std::vector<std::uint8_t> indices = {0, 1, 2, 0};
  nlohmann::json views = nlohmann::json::array();
  views.push_back(put(positions));
  // Three shorts take 6 bytes and the filler makes 8. Without the stride a reader would step 6
  // bytes and take the filler for the next vertex's x.
  views[0]["byteStride"] = 8;
  views.push_back(put(normals));
  views[1]["byteStride"] = 4;
  views.push_back(put(uvs));
  views.push_back(put(colours));
  views.push_back(put(indices));
  nlohmann::json primitive = {
      {"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"COLOR_0", 3}}},
      {"indices", 4}};
  nlohmann::json mesh = {{"primitives", nlohmann::json::array({primitive})}};
  // The component types follow the vectors above: 5122 is short, 5120 byte, 5123 unsigned short
  // and 5121 unsigned byte. POSITION alone among the attributes lacks the normalized flag, so its
  // values must come through as -100 and 100 instead of fractions.
  nlohmann::json gltf = {
      {"asset", {{"version", "2.0"}}},
      {"extensionsUsed", {"KHR_mesh_quantization"}},
      {"extensionsRequired", {"KHR_mesh_quantization"}},
      {"buffers", {{{"byteLength", bin.size()}}}},
      {"bufferViews", views},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5122},
         {"count", 3},
         {"type", "VEC3"},
         {"min", {-100, -100, 0}},
         {"max", {100, 100, 0}}},
        {{"bufferView", 1},
         {"componentType", 5120},
         {"normalized", true},
         {"count", 3},
         {"type", "VEC3"}},
        {{"bufferView", 2},
         {"componentType", 5123},
         {"normalized", true},
         {"count", 3},
         {"type", "VEC2"}},
        {{"bufferView", 3},
         {"componentType", 5121},
         {"normalized", true},
         {"count", 3},
         {"type", "VEC4"}},
        {{"bufferView", 4}, {"componentType", 5121}, {"count", 3}, {"type", "SCALAR"}}}},
      {"meshes", nlohmann::json::array({mesh})},
      {"nodes", {{{"name", "modelo3d"}, {"mesh", 0}, {"scale", {0.01, 0.01, 0.01}}}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0}};
  auto package = ModelPackage::loadMemory(encodeGlb(gltf, bin), "q.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  auto* renderer = model->getComponent<MeshRenderer>();
  ASSERT_NE(renderer, nullptr);
  const Mesh& m = *renderer->mesh;
  ASSERT_EQ(m.positions.size(), 3u);
  // Mirrored in X, each triangle's corners swapped to keep it a front.
  EXPECT_EQ(m.positions[1], (Vec3{-100, -100, 0}));
  EXPECT_EQ(m.normals[2], (Vec3{0, 0, -1}));
  // Package v counts from the top row, the mesh's from the bottom.
  EXPECT_EQ(m.uvs[0], (Vec2{0, 0}));
  // The package has (1, 0) for this vertex, so v becomes 1 - 0 = 1; the first vertex goes from (0,
  // 1) to (0, 0).
  EXPECT_EQ(m.uvs[2], (Vec2{1, 1}));
  EXPECT_EQ(m.colors[1], (Color{0, 1, 0, 1}));
  EXPECT_NEAR(m.colors[2].a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1}));
  // The scale stays on the object and is not baked into the vertices, which still read 100 in the
  // mesh and come to 1 unit once placed.
  EXPECT_EQ(model->localScale(), (Vec3{0.01f, 0.01f, 0.01f}));
}

// Geometry compressed with EXT_meshopt_compression: the views decode before anything reads them;
// damaged data refuses the package.
TEST_F(ModelPackageTest, MeshoptCompressedGeometryDecodes) {
  std::vector<float> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  std::vector<unsigned> indices = {0, 1, 2, 0, 2, 3};
  // The bound is the worst-case size for 4 vertices of 12 bytes. The encoder returns how much it
  // really wrote, and the resize drops the rest so that the view's length is exact.
  std::vector<std::uint8_t> vertexData(meshopt_encodeVertexBufferBound(4, 12));
  vertexData.resize(
      meshopt_encodeVertexBuffer(vertexData.data(), vertexData.size(), positions.data(), 4, 12));
  std::vector<std::uint8_t> indexData(meshopt_encodeIndexBufferBound(6, 4));
  indexData.resize(
      meshopt_encodeIndexBuffer(indexData.data(), indexData.size(), indices.data(), 6));
  // Takes the encoded vertices as a parameter so that the same package can be built again around
  // damaged ones; the index data is the same both times.
  auto build = [&](std::vector<std::uint8_t> vertexBytes) {
    std::vector<std::uint8_t> bin = vertexBytes;
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::size_t indexAt = bin.size();
    bin.insert(bin.end(), indexData.begin(), indexData.end());
    // A view with two descriptions: the outer one gives the decoded size in buffer 1, while the
    // extension points at the encoded bytes in buffer 0, which are the ones present in the file.
    auto compressed = [&](std::size_t at, std::size_t length, int stride, int count,
                          const char* mode) {
      return nlohmann::json{{"buffer", 1},
                            {"byteLength", stride * count},
                            {"extensions",
                             {{"EXT_meshopt_compression",
                               {{"buffer", 0},
                                {"byteOffset", at},
                                {"byteLength", length},
                                {"byteStride", stride},
                                {"count", count},
                                {"mode", mode}}}}}};
    };
    nlohmann::json views = {compressed(0, vertexBytes.size(), 12, 4, "ATTRIBUTES"),
                            compressed(indexAt, indexData.size(), 4, 6, "TRIANGLES")};
    views[0]["byteStride"] = 12;
    // The size covers both decoded views, 4 * 12 + 6 * 4 = 72 bytes. The buffer is marked as a
    // fallback and has no data behind it.
    nlohmann::json fallback = {{"byteLength", 72},
                               {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
    nlohmann::json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}};
    nlohmann::json gltf = {
        {"asset", {{"version", "2.0"}}},
        {"extensionsUsed", {"EXT_meshopt_compression"}},
        {"extensionsRequired", {"EXT_meshopt_compression"}},
        {"buffers", {{{"byteLength", bin.size()}}, fallback}},
        {"bufferViews", views},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 4},
           {"type", "VEC3"},
           {"min", {-1, -1, 0}},
           {"max", {1, 1, 0}}},
          {{"bufferView", 1}, {"componentType", 5125}, {"count", 6}, {"type", "SCALAR"}}}},
        {"meshes", nlohmann::json::array({{{"primitives", nlohmann::json::array({primitive})}}})},
        {"nodes", {{{"name", "modelo3d"}, {"mesh", 0}}}},
        {"scenes", {{{"nodes", {0}}}}},
        {"scene", 0}};
    return encodeGlb(gltf, bin);
  };
  auto package = ModelPackage::loadMemory(build(vertexData), "m.vexelpk");
  ASSERT_TRUE(package) << package.error().message;
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  const Mesh& m = *model->getComponent<MeshRenderer>()->mesh;
  ASSERT_EQ(m.positions.size(), 4u);
  EXPECT_EQ(m.positions[2], (Vec3{-1, 1, 0}));
  // Corners two and three of each triangle change places: 0, 2, 3 becomes 0, 3, 2.
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));

  auto damaged = vertexData;
  // The view's length is computed from the bytes passed in, so it agrees with the shortened data.
  // The range is valid, and the refusal has to come from the decoder.
  damaged.resize(damaged.size() / 2);
  auto refused = ModelPackage::loadMemory(build(damaged), "m.vexelpk");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "m.vexelpk: buffer view 0: the compressed data does not decode");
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
  // One digit replaces another, so the JSON keeps its length and the chunk sizes in the GLB header
  // stay right; the count is the only thing wrong.
  all.replace(at, 9, "\"count\":9");
  auto package = ModelPackage::loadMemory(std::vector<std::uint8_t>(all.begin(), all.end()), "m");
  if (!package) return;  // refusing the whole package is as good
  Object* model = package->take("modelo3d", runtime.scene());
  ASSERT_NE(model, nullptr);
  auto* renderer = model->getComponent<MeshRenderer>();
  // Having no renderer is accepted too; if there is one, its mesh must have nothing to draw.
  if (renderer != nullptr) {
    EXPECT_TRUE(renderer->mesh->indices.empty());
  }
}

}  // namespace
}  // namespace ovrenta
