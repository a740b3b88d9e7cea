#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/system/Error.h"

namespace ovrenta {

class Scene;
class ComponentRegistry;

// Builds a screen's objects from its layout file:
//
//   { "screen": "Main",
//     "objects": [ { "name": "Canvas", "active": true,
//                    "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//                    "rect": { "anchorMin": [0,0], "anchorMax": [1,1], "pivot": [0.5,0.5],
//                              "pos": [0,0], "size": [0,0] },
//                    "components": [ { "kind": "Canvas" }, { "kind": "Text", "text": "hi" } ],
//                    "children": [ ... ] } ] }
//
// Fields that name objects take a path of names from the screen root, or a
// name. Fields are wired once every object exists, so references may point
// forward. Errors name the file and the place: "Main.json: objects[0]/children[2]
// (Promo): component Button: field \"onTap\": ...".
class LayoutLoader {
 public:
  static Result<void> loadFile(const std::filesystem::path& file, Scene& scene);
  static Result<void> loadJson(const nlohmann::json& layout, const std::string& source,
                               Scene& scene);
};

}  // namespace ovrenta
