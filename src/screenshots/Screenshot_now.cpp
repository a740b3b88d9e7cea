#include "screenshots/Screenshot_now.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/store/Files.h"
#include "platform/system/Assert.h"
#include "platform/system/ExternalHandlers.h"

namespace ovrenta {

namespace {

constexpr const char* kMime = "image/png";

// The sheet gives nothing back; a handler that cannot be started is only worth a log line.
void openShareSheet(Runtime& runtime, const std::string& path, const std::string& text) {
  if (auto shared = runtime.handlers().share(path, kMime, text, "", ""); !shared)
    runtime.log().error("Screenshot: " + shared.error().message);
}

// The rectangle from (0, 0), the bottom-left corner of the screen, of the picture's size,
// copied out of the frame. Pixels the frame does not cover stay transparent black.
void readRect(const Picture& frame, Picture& into) {
  const auto rowBytes = [](int w) { return static_cast<std::size_t>(w) * 4; };
  // The copies below work out their offsets from width and height, so a shorter buffer would be
  // read past its end.
  OVRENTA_ASSERT(
      frame.pixels.size() == rowBytes(frame.width) * static_cast<std::size_t>(frame.height),
      "readRect: the frame's pixels do not fill its width and height");
  int columns = std::min(frame.width, into.width);
  for (int row = 0; row < into.height; ++row) {
    // Both are stored top row first; counting from the bottom keeps (0, 0) at the corner.
    int fromBottom = into.height - 1 - row;
    // With 3 frame rows and 5 wanted, rows 0 and 1 lie above the frame and are skipped; row 2
    // takes frame row 0 and row 4 takes frame row 2.
    if (fromBottom >= frame.height || columns <= 0) continue;
    int frameRow = frame.height - 1 - fromBottom;
    std::memcpy(into.pixels.data() + rowBytes(into.width) * static_cast<std::size_t>(row),
                frame.pixels.data() + rowBytes(frame.width) * static_cast<std::size_t>(frameRow),
                rowBytes(columns));
  }
}

}  // namespace

void Screenshot_now::dump(nlohmann::json& out) const {
  out["ScreenshotName"] = ScreenshotName;
  // Written as the object's path, or as null when nothing is wired.
  out["ui"] = ui != nullptr ? nlohmann::json(ui->path()) : nlohmann::json();
}

void Screenshot_now::ShareScreenshotWithText(const std::string& text) {
  if (!plainName()) return;
  std::string path = dataPath(ScreenshotName);
  if (files::fileExists(path)) {
    // An old capture left in place would be shared in place of the new one.
    if (auto deleted = files::deleteFile(path); !deleted) {
      runtime().log().error("Screenshot: " + deleted.error().message);
      // The UI is not hidden yet, so nothing has to be undone.
      return;
    }
  }
  // Hidden before the capture is asked for; the task started below brings it back.
  if (ui != nullptr) ui->setActive(false);
  runtime().captureScreen(ScreenshotName);
  object().startTask(shareWhenWritten(path, text, true));
}

// The strings are taken by value because the task outlives the call that started it; references
// could dangle after the first wait.
Task Screenshot_now::shareWhenWritten(std::string path, std::string text, bool showUi) {
  const double since = runtime().clock().now();
  bool written = true;
  while (!files::fileExists(path)) {
    if (gaveUp(since, path)) {
      written = false;
      break;
    }
    co_await seconds(kPollSeconds);
  }
  // Comes before the share sheet and does not depend on `written`.
  if (showUi && ui != nullptr) ui->setActive(true);
  if (written) openShareSheet(runtime(), path, text);
}

void Screenshot_now::Screenshot() {
  object().startTask(GetScreenshot());
}

Task Screenshot_now::GetScreenshot() {
  co_await endOfFrame();
  ScreenRenderer* renderer = runtime().renderer();
  if (renderer == nullptr) {
    runtime().log().error("Screenshot: no renderer to read the screen from");
    co_return;
  }
  auto frame = renderer->readFrame();
  if (!frame) {
    runtime().log().error("Screenshot: " + frame.error().message);
    co_return;
  }
  Picture image;
  image.width = static_cast<int>(std::lround(width()));
  image.height = static_cast<int>(std::lround(height()));
  if (image.width == frame->width && image.height == frame->height) {
    // The whole screen, as it usually is: the frame itself, not a copy of it.
    Save_Screenshot(std::move(*frame));
    co_return;
  }
  image.pixels.assign(static_cast<std::size_t>(std::max(image.width, 0)) *
                          static_cast<std::size_t>(std::max(image.height, 0)) * 4,
                      0);
  readRect(*frame, image);
  Save_Screenshot(std::move(image));
}

void Screenshot_now::Save_Screenshot(Picture image) {
  if (!plainName()) return;
  // Worked out once, so that the writer and the waiting task agree on the name even if the clock
  // moves on a second.
  std::string path = dataPath(savedName(localTime(), ScreenshotName));
  // Encoded off the frame loop in real time: the share below waits for the file.
  if (!runtime().writePng(std::move(image), {path}, "Screenshot: " + path)) return;
  // This path never hid the UI, so there is none to bring back.
  object().startTask(shareWhenWritten(path, "", false));
}

void Screenshot_now::Clear_SavedScreenShots() {
  auto names = files::listFiles(runtime().dataDir());
  if (!names) {
    runtime().log().error("Clear_SavedScreenShots: " + names.error().message);
    return;
  }
  for (const auto& name : *names) {
    // Takes every file with this ending, whichever path made it; the match is case-sensitive, so
    // ".PNG" stays. A file that cannot be deleted is logged and the rest still go.
    if (!name.ends_with(".png")) continue;
    if (auto deleted = files::deleteFile(dataPath(name)); !deleted)
      runtime().log().error("Clear_SavedScreenShots: " + deleted.error().message);
  }
}

// 5 March 2024, 09:07:03 with "screenshot.png" gives "05-03-2024_09:07:03_screenshot.png".
std::string Screenshot_now::savedName(const std::tm& when, const std::string& name) {
  char stamp[64];
  // When strftime returns 0 the buffer's content is undefined, so it is made an empty string and
  // the name becomes "_" + name.
  if (std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H:%M:%S", &when) == 0) stamp[0] = '\0';
  return std::string(stamp) + "_" + name;
}

std::tm Screenshot_now::systemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills our own struct, unlike localtime, whose shared buffer another thread could overwrite.
  localtime_r(&now, &local);
  return local;
}

float Screenshot_now::width() const {
  return runtime().screenSize().x;
}

float Screenshot_now::height() const {
  return runtime().screenSize().y;
}

std::string Screenshot_now::dataPath(const std::string& fileName) const {
  return runtime().dataDir().string() + "/" + fileName;
}

// The name goes into paths in the data folder; one that climbs out of it is refused.
bool Screenshot_now::plainName() const {
  if (files::isPlainFileName(ScreenshotName)) return true;
  runtime().log().error("Screenshot: \"" + ScreenshotName + "\" is not a plain file name");
  return false;
}

bool Screenshot_now::gaveUp(double waitingSince, const std::string& path) const {
  // The tiny allowance covers rounding: many steps of 0.05 may add up to just under 5.0, which
  // would cost one more poll. The message spells out the 5 seconds, so it has to change along with
  // kFileWaitSeconds.
  if (runtime().clock().now() - waitingSince < kFileWaitSeconds - 1e-9) return false;
  runtime().log().error("Screenshot: " + path + " did not appear within 5 seconds");
  return true;
}

// Layouts use these strings, so renaming one breaks them. GetScreenshot() is left out because
// Screenshot() starts it as a task.
void Screenshot_now::registerKind(ComponentRegistry& registry) {
  registry.add<Screenshot_now>("Screenshot_now")
      .field("ScreenshotName", &Screenshot_now::ScreenshotName)
      .field("ui", &Screenshot_now::ui)
      .method("ShareScreenshotWithText", &Screenshot_now::ShareScreenshotWithText)
      .method("Screenshot", &Screenshot_now::Screenshot)
      .method("Clear_SavedScreenShots", &Screenshot_now::Clear_SavedScreenShots);
}

}  // namespace ovrenta
