#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ar/StaticImage.h"
#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class ArTrackable;
class Object;
class PinchandZoom;

// The tool bar's controller: "static" lifts the tracked target's content off its target for
// viewing by touch, or shows a video full screen, and puts it back on the next press.
class Logic : public Component {
 public:
  PinchandZoom* pinchandzoomLogic = nullptr;
  std::vector<Object*> btnTools;
  Object* VideoFull = nullptr;
  Color Cn{1, 1, 1, 138.0f / 255.0f};
  Color Cs{1, 1, 1, 1};

  Logic() = default;
  Logic(const Logic& other);

  void start() override;
  void onDestroy() override;
  void dump(nlohmann::json& out) const override;

  void toolsFunc(const std::string& toolFunc);
  void changeIconColor(Object* icon, bool select, int type);

  bool detached() const { return toolEstate[1]; }

 private:
  // Detached content is a root of the scene; it must not go with the screen (see onDestroy).
  void keepDetached();

  std::unique_ptr<StaticImage> staticLogic;
  Object* Element = nullptr;
  ArTrackable* behavior = nullptr;
  std::array<bool, 2> toolEstate{false, false};
  int type_normal = 0;
  int type_cube = 1;
};

}  // namespace ovrenta
