// Arbitrary bytes as a screen's layout file, loaded with every user
// interface kind registered: objects or an error that names the file and the
// place, never a crash.

#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Runtime.h"
#include "platform/system/Log.h"
#include "platform/ui/UiSystem.h"

namespace {

// The first seed nests children three levels deep and gives its button two actions, one as a plain
// string and one as an object with an argument. The second puts a kind called "Nope" on a child,
// so the failure comes below the top level, and the third puts three kinds on one object.
ovrenta::fuzz::Seeds seeds() {
  return {
      R"({"screen": "Main", "objects": [
        {"name": "Canvas", "components": [{"kind": "Canvas"}], "rect": {}, "children": [
          {"name": "Panel", "active": false,
           "rect": {"anchorMin": [0,0], "anchorMax": [1,1], "pivot": [0.5,0.5], "pos": [0,0], "size": [0,0]}},
          {"name": "Title", "rect": {"size": [200, 40]}, "components": [{"kind": "Text", "text": "hi"}]},
          {"name": "Go", "rect": {"size": [200, 100]}, "components": [
            {"kind": "Image"},
            {"kind": "Button", "onTap": ["Canvas/Panel.SetActive", {"call": "Canvas/Go.SetActive", "arg": 0}]}]},
          {"name": "Code", "components": [{"kind": "InputField"}]},
          {"name": "Grid", "components": [{"kind": "GridLayoutGroup"}], "children": [
            {"name": "Cell", "position": [1,2,3], "rotation": [0,90,0], "scale": [1,1,1],
             "components": [{"kind": "RawImage"}, {"kind": "AspectRatioFitter"}]}]}
        ]}]})",
      R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"kind": "Nope"}]}]}]})",
      R"({"objects": [{"name": "T", "components": [{"kind": "ToastView"}, {"kind": "Dropdown"}, {"kind": "Animator"}]}]})",
  };
}

}  // namespace

OVRENTA_FUZZ_SEEDS(ovrenta::fuzz::withAssets(seeds(), "layouts", ".json"))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The loader takes a path, so the bytes go through a scratch file whose path is made once and
  // reused for every input.
  static const auto file = ovrenta::fuzz::scratchFile("Layout.json");
  static ovrenta::Log log;
  log.silence();
  ovrenta::fuzz::writeFile(file, data, size);
  // A new runtime for each input keeps the objects of one layout out of the next one's scene.
  ovrenta::Runtime runtime{log, ovrenta::TimeMode::Virtual, {}};
  // Kinds are registered before the load, because the layout refers to them by name.
  ovrenta::UiSystem::registerKinds(runtime.registry());
  auto loaded = ovrenta::LayoutLoader::loadFile(file, runtime.scene());
  if (!loaded && loaded.error().message.empty()) std::abort();
  return 0;
}
