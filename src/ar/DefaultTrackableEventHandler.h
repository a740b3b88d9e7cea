#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

class ArTrackable;

// Shows and starts what hangs below a target object while its target is found, hides and
// stops it otherwise, and keeps the current target and the link buttons in step.
class DefaultTrackableEventHandler : public Component {
 public:
  // The tracking record on this object, taken at start.
  ArTrackable* trackable = nullptr;

  void start() override;
  void onDestroy() override;
  void dump(nlohmann::json& out) const override;

  void OnTrackableStateChanged(int previous, int newStatus);

 protected:
  virtual void OnTrackingFound();
  virtual void OnTrackingLost();

 private:
  int handle_ = 0;
};

}  // namespace ovrenta
