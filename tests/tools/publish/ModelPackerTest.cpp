// Packing what modelling programs export into the one GLB the viewer loads.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ManifestSources.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "publish/ModelPacker.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// The JSON chunk of a GLB.
nlohmann::json glbJson(const std::vector<std::uint8_t>& glb) {
  // GLB numbers are little-endian. The top byte is widened to unsigned before the shift, because
  // as a promoted int a byte of 0x80 or more would run into the sign bit.
  auto u32 = [&glb](std::size_t at) {
    return static_cast<std::uint32_t>(glb[at]) | glb[at + 1] << 8 | glb[at + 2] << 16 |
           static_cast<std::uint32_t>(glb[at + 3]) << 24;
  };
  // A GLB opens with a 12-byte header, then each chunk has its length and its type, 4 bytes each.
  // So the JSON chunk's length is at 12 and its text starts at 20.
  const std::uint32_t length = u32(12);
  return nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + length);
}

// Every name becomes a node without a parent, and they share one mesh, so models built here differ
// only in their roots.
std::vector<std::uint8_t> squareGlb(const std::vector<std::string>& roots) {
  GlbBuilder builder;
  const int mesh = builder.addSquareMesh("square", builder.addMaterial("m", {1, 1, 1, 1}));
  for (const auto& name : roots)
    builder.addNode(name, -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  return builder.build();
}

// The string is built from the byte range, so zero bytes inside a GLB do not cut it short.
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  test::writeText(file, std::string(bytes.begin(), bytes.end()));
}

TEST(ModelPacker, EveryRootEndsUpUnderOneModelo3dAndTheArtistsNamesStay) {
  struct Case {
    std::vector<std::string> roots;
    // For left and right it is the two roots plus the modelo3d put above them, 3; a model whose
    // root is already modelo3d stays at 1.
    std::size_t nodesAfter;  // one more unless the model has modelo3d already
  } cases[] = {
      {{"body"}, 2},
      {{"left", "right"}, 3},
      {{"modelo3d"}, 1},
  };
  test::TempDir temp{"packer"};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.roots));
    writeBytes(temp / "model.glb", squareGlb(c.roots));
    auto packed = packModel(temp / "model.glb");
    ASSERT_TRUE(packed) << packed.error().message;
    const auto doc = glbJson(packed->glb);
    ASSERT_EQ(doc["nodes"].size(), c.nodesAfter);
    // glTF lets a file leave out its default scene, and then the first one is taken.
    const auto& scene = doc["scenes"][doc.value("scene", 0)]["nodes"];
    ASSERT_EQ(scene.size(), 1u);
    const auto& root = doc["nodes"][scene[0].get<std::size_t>()];
    EXPECT_EQ(root["name"], "modelo3d");
    // With a single node, modelo3d is the model's own root and has no children. Reading a missing
    // key of a const json object is undefined, so the lookup has to be skipped.
    if (c.nodesAfter > 1) {
      EXPECT_EQ(root["children"].size(), c.roots.size());
    }
    // Reading the result back through the platform's loader shows that the artist's names survive
    // as names that can be looked up, not only as JSON text.
    auto loaded = ModelPackage::loadMemory(packed->glb, "packed");
    ASSERT_TRUE(loaded);
    for (const auto& name : c.roots) EXPECT_TRUE(loaded->contains(name)) << name;
  }
}

TEST(ModelPacker, AGltfWithItsFilesBecomesOneSelfContainedGlb) {
  test::TempDir temp{"packer"};
  test::writeManifestSources(temp.path());
  auto packed = packModel(temp / "robot" / "robot.gltf");
  ASSERT_TRUE(packed) << packed.error().message;
  EXPECT_TRUE(packed->animated);
  // The list is compared in order and leaves out modelo3d, although the packed model does contain
  // it, as the end of this test checks.
  EXPECT_EQ(packed->nodeNames, (std::vector<std::string>{"body", "screen"}));
  const auto doc = glbJson(packed->glb);
  ASSERT_EQ(doc["buffers"].size(), 1u);
  // In a GLB, a buffer without a uri is the binary chunk, so its absence shows that the data moved
  // inside.
  EXPECT_FALSE(doc["buffers"][0].contains("uri"));
  ASSERT_EQ(doc["images"].size(), 1u);
  EXPECT_FALSE(doc["images"][0].contains("uri"));
  // glTF requires the type once a picture lives in a buffer view, since there is no file name left
  // to tell it.
  EXPECT_EQ(doc["images"][0]["mimeType"], "image/png");
  // Nothing outside the package is needed any more.
  std::filesystem::remove_all(temp / "robot");
  auto loaded = ModelPackage::loadMemory(packed->glb, "packed");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->contains("modelo3d"));
  EXPECT_TRUE(loaded->contains("screen"));
}

// Sounds the model's nodes play are files beside it like its pictures, and go inside too.
TEST(ModelPacker, SoundsTheModelNamesGoInsideThePackage) {
  test::TempDir temp{"packer"};
  test::writeManifestSources(temp.path());
  auto doc = nlohmann::json::parse(test::readText(temp / "robot" / "robot.gltf"));
  // In these nested braces a list of name and value pairs becomes an object, and one more pair of
  // braces around it makes an array with that object as its one element.
  doc["extensions"]["KHR_audio_emitter"] = {
      {"audio", {{{"uri", "hum.ogg"}}}},
      {"sources", {{{"audio", 0}, {"loop", true}}}},
      {"emitters", {{{"type", "global"}, {"sources", {0}}}}}};
  // The sound is reached by indices: node 0 names emitter 0, which names source 0, which names
  // audio 0, the entry with the file.
  doc["nodes"][0]["extensions"]["KHR_audio_emitter"] = {{"emitter", 0}};
  // Only the first four bytes look like Ogg. The rest is plain text, so the test holds only while
  // the packer copies sounds without decoding them.
  const std::string sound = "OggS: the packer only carries it";
  test::writeText(temp / "robot" / "hum.ogg", sound);
  test::writeText(temp / "robot" / "loud.gltf", doc.dump());
  auto packed = packModel(temp / "robot" / "loud.gltf");
  ASSERT_TRUE(packed) << packed.error().message;
  const auto out = glbJson(packed->glb);
  const auto& audio = out["extensions"]["KHR_audio_emitter"]["audio"][0];
  EXPECT_FALSE(audio.contains("uri"));
  const auto& view = out["bufferViews"][audio["bufferView"].get<std::size_t>()];
  // The binary chunk follows the JSON chunk and its own 8-byte header.
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::size_t>(packed->glb[at]) | packed->glb[at + 1] << 8 |
           packed->glb[at + 2] << 16 | static_cast<std::size_t>(packed->glb[at + 3]) << 24;
  };
  // With a JSON chunk of 400 bytes the binary data starts at 20 + 400 + 8 = 428, and the view's
  // offset counts from there. The offset is read without a default, so the packer has to write it
  // even when it is 0.
  const std::size_t bin = 20 + u32(12) + 8 + view["byteOffset"].get<std::size_t>();
  EXPECT_EQ(std::string(packed->glb.begin() + static_cast<std::ptrdiff_t>(bin),
                        packed->glb.begin() + static_cast<std::ptrdiff_t>(bin + sound.size())),
            sound);
  // The view gives the sound's own length, without any padding that follows it.
  EXPECT_EQ(view["byteLength"], sound.size());

  // The same document with only the sound's path changed, so the refusal can come from nothing
  // else. The message must name the sound by its index and blame the path, not a missing file.
  doc["extensions"]["KHR_audio_emitter"]["audio"][0]["uri"] = "../hum.ogg";
  test::writeText(temp / "robot" / "away.gltf", doc.dump());
  auto refused = packModel(temp / "robot" / "away.gltf");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("sound 0: '../hum.ogg' leaves the model's folder"),
            std::string::npos)
      << refused.error().message;
}

TEST(ModelPacker, RefusesWhatTheViewerCouldNotShowWithTheReason) {
  test::TempDir temp{"packer"};
  test::writeManifestSources(temp / "in");
  const std::string gltf = test::readText(temp / "in" / "robot" / "robot.gltf");
  // Replaces the first match only. The text must contain it, because replacing at npos throws
  // std::out_of_range.
  auto with = [&gltf](const std::string& from, const std::string& to) {
    std::string text = gltf;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The cut case keeps 40 bytes of this: the 12-byte header, the 8-byte chunk header and 20 bytes
  // of JSON, less than the lengths in those headers promise.
  const auto glb = squareGlb({"body"});
  struct Case {
    std::string name;
    std::string content;
    std::string reason;
  } cases[] = {
      {"outside.gltf", with("\"robot.bin\"", "\"../secret.bin\""), "leaves the model's folder"},
      {"absolute.gltf", with("\"robot.bin\"", "\"/etc/passwd\""), "is not a file beside the model"},
      {"remote.gltf", with("\"robot.bin\"", "\"https://example.com/robot.bin\""),
       "is not a file beside the model"},
      {"missing.gltf", with("\"robot.bin\"", "\"gone.bin\""), "gone.bin"},
      {"old.gltf", with("\"2.0\"", "\"1.0\""), "not glTF 2.0"},
      {"text.gltf", "a model, honestly", "not a glTF model"},
      {"cut.glb", std::string(glb.begin(), glb.begin() + 40), "runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each broken model is written beside the good one, so the files it still names correctly are
    // found and only the edited part can be refused.
    test::writeText(temp / "in" / "robot" / c.name, c.content);
    auto packed = packModel(temp / "in" / "robot" / c.name);
    ASSERT_FALSE(packed);
    EXPECT_NE(packed.error().message.find(c.reason), std::string::npos) << packed.error().message;
  }
}

}  // namespace
}  // namespace ovrenta
