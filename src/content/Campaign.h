#pragma once

#include "app/ScreenEntries.h"
#include "platform/engine/Component.h"

namespace ovrenta {

// The campaign screen's controller.
class Campaign : public Component, public CampaignEntry {
 public:
  void downloadContent(bool hasConnection) override;
};

}  // namespace ovrenta
