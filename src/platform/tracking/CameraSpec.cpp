/*
 * Turns the text of --camera into a CameraSpec and later opens the source it names. parse only
 * sorts the text by its form and opens nothing; open builds the synthetic camera itself and sends
 * files and devices through the capture module.
 */
#include "platform/tracking/CameraSpec.h"

#include "platform/system/ParseNumber.h"
#include "platform/system/TextFormat.h"
#include "platform/tracking/CameraModule.h"
#include "platform/tracking/SyntheticCamera.h"

namespace ovrenta {

Result<CameraSpec> CameraSpec::parse(std::string_view text) {
  constexpr const char* kExpected = "expected synthetic, file:PATH, a device number or /dev/...";
  if (text.empty()) return fail(textFormat("--camera: empty value; {}", kExpected));
  if (text == "synthetic") return CameraSpec{Kind::Synthetic, {}, -1};
  if (text.starts_with("file:")) {
    const auto path = text.substr(5);
    if (path.empty()) return fail("--camera: file: needs a path, as in file:clip.mp4");
    return CameraSpec{Kind::File, std::filesystem::path(path), -1};
  }
  if (text.starts_with("/dev/")) return CameraSpec{Kind::Device, std::filesystem::path(text), -1};
  // Accepts indices 0 to 63; "64" or "-1" falls through to the error.
  if (auto index = parseNumber<int>(text); index && *index >= 0 && *index < 64)
    return CameraSpec{Kind::Device, {}, *index};
  return fail(textFormat("--camera: '{}' is not a camera; {}", text, kExpected));
}

Result<std::unique_ptr<FrameSource>> CameraSpec::open(const SyntheticScene& scene) const {
  switch (kind) {
    case Kind::Synthetic:
      // Checked before the camera is built, so an empty scene becomes an error.
      if (scene.targets.empty() || scene.paths.empty())
        return fail("synthetic camera: the scene has no targets to film");
      return std::unique_ptr<FrameSource>(std::make_unique<SyntheticCamera>(scene));
    case Kind::File:
    case Kind::Device: {
      auto open = cameraModule();
      OVRENTA_TRY(open);
      // A device given by path arrives with `device` at -1.
      return (*open)(device, path, kind == Kind::File);
    }
  }
  return fail("camera: unknown kind");
}

}  // namespace ovrenta
