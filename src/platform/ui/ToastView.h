#pragma once

#include "platform/engine/Component.h"

namespace ovrenta {

// Shows the runtime's current toast in the first Text below it.
class ToastView : public Component {
 public:
  void update() override;
};

}  // namespace ovrenta
