#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Task.h"
#include "platform/media/Picture.h"

namespace ovrenta {

class ComponentRegistry;
class Object;

// Screenshots of the camera screen, handed to the system share sheet: a capture without the UI
// shared with a text, or a time-stamped screenshot with the UI shared without one. The files lie
// directly in the private data folder.
class Screenshot_now : public Component {
 public:
  // Wired in the layout.
  std::string ScreenshotName = "screenshot.png";
  Object* ui = nullptr;
  // The local date and time that saved screenshots are named after.
  std::function<std::tm()> localTime = systemLocalTime;

  // How often a task looks for its file, and how long it looks before it gives up: a capture
  // that never comes must not leave the UI hidden for good.
  static constexpr double kPollSeconds = 0.05;
  static constexpr double kFileWaitSeconds = 5.0;

  void dump(nlohmann::json& out) const override;

  void ShareScreenshotWithText(const std::string& text);
  void Screenshot();
  Task GetScreenshot();
  void Clear_SavedScreenShots();

  // "dd-MM-yyyy_HH:mm:ss" + "_" + name.
  static std::string savedName(const std::tm& when, const std::string& name);
  static std::tm systemLocalTime();

  static void registerKind(ComponentRegistry& registry);

 private:
  // Waits for `path` to be written, then opens the share sheet on it; gives up after
  // kFileWaitSeconds. With `showUi` the hidden UI comes back either way.
  Task shareWhenWritten(std::string path, std::string text, bool showUi);
  void Save_Screenshot(Picture image);
  float width() const;
  float height() const;

  std::string dataPath(const std::string& fileName) const;
  bool plainName() const;
  bool gaveUp(double waitingSince, const std::string& path) const;
};

}  // namespace ovrenta
