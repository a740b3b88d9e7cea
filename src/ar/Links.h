#pragma once

#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/media/Picture.h"

namespace ovrenta {

class Common;
class Object;

// The link buttons of the tracked target: one per link row of the catalogue, with its
// picture from the current campaign's folder; a tap opens the link in the browser.
class Links : public Component {
 public:
  Object* buttonTools = nullptr;
  Object* button = nullptr;  // the button template
  Common* comm = nullptr;    // the screen's settings and paths
  int campaignId = 0;
  int clientId = 0;

  void start() override;
  void onTrack(const std::string& tracker);
  void onLost(const std::string& tracker);
  void openLink(const std::string& url);
  std::shared_ptr<const Picture> LoadJPG(const std::string& filePath) const;
};

}  // namespace ovrenta
