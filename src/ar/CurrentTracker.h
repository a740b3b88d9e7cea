#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class ArTrackable;

// On the AR camera: the record of the target found last, or nothing after any report that is
// not a find.
class CurrentTracker : public Component {
 public:
  ArTrackable* currentTarget = nullptr;
  void dump(nlohmann::json& out) const override;
};

}  // namespace ovrenta
