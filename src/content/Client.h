#pragma once

#include "app/ScreenEntries.h"
#include "platform/engine/Component.h"

namespace ovrenta {

// The client screen's controller.
class Client : public Component, public ClientEntry {
 public:
  void downloadImage(bool hasConection) override;
};

}  // namespace ovrenta
