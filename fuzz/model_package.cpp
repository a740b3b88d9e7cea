// Arbitrary bytes as a model package: a package or an error that says why,
// never a crash; a package that loads gives up its nodes to a scene.

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "platform/engine/Runtime.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "platform/system/Log.h"

namespace {

// Copying by iterators keeps zero bytes, which a copy up to a terminator would cut off.
std::string bytesOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

ovrenta::fuzz::Seeds seeds() {
  ovrenta::GlbBuilder one;
  const int red = one.addMaterial("red", {1, 0, 0, 1});
  // addNode returns an index, which "arm" and the animation below use to refer to this node.
  const int robot = one.addNode("robot", -1, {0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1},
                                one.addSquareMesh("square", red));
  one.addNode("arm", robot, {1, 0, 0});
  one.addTranslationAnimation("wave", robot, {0, 1}, {{0, 0, 0}, {0, 1, 0}});
  ovrenta::GlbBuilder two;
  const int mesh = two.addSquareMesh("plain", two.addMaterial("grey", {.5f, .5f, .5f, 1}));
  // The inner call runs first, so "a" exists before "node" takes its index as parent; both share
  // one mesh.
  two.addNode("node", two.addNode("a", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh), {0, 0, 1},
              {0, 0, 0, 1}, {2, 2, 2}, mesh);
  two.addNode("b");
  return {bytesOf(one.build()), bytesOf(two.build()),
          bytesOf(ovrenta::encodeGlb(nlohmann::json{{"asset", {{"version", "2.0"}}}}, {}))};
}

}  // namespace

OVRENTA_FUZZ_SEEDS(seeds())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ovrenta::Log log;
  log.silence();
  auto package = ovrenta::ModelPackage::loadMemory({data, size}, "fuzz.glb");
  if (!package) {
    if (package.error().message.empty()) std::abort();
    return 0;
  }
  // Declared after the package, so the scene is destroyed while the package still exists.
  ovrenta::Runtime runtime{log, ovrenta::TimeMode::Virtual, {}};
  // These are the seeds' node names plus the empty one. A missing name is fine, but one that
  // contains() reports must be taken, even "arm" after its parent "robot" has gone to the scene.
  for (const char* name : {"robot", "arm", "a", "b", "node", ""}) {
    if (package->contains(name) && !package->take(name, runtime.scene())) std::abort();
  }
  return 0;
}
