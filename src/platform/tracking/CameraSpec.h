#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system/Error.h"
#include "platform/tracking/FrameSource.h"

namespace ovrenta {

struct SyntheticScene;

// What `--camera synthetic|file:PATH|DEVICE` asked for. DEVICE is a V4L2 index ("0") or a
// device path ("/dev/video2").
struct CameraSpec {
  enum class Kind { Synthetic, File, Device };
  Kind kind = Kind::Synthetic;
  std::filesystem::path path;  // File, and Device when given as a path
  int device = -1;             // Device when given as an index

  static Result<CameraSpec> parse(std::string_view text);

  // Opens the source; the synthetic camera films `scene` (SyntheticScene::demo makes one from a
  // target database).
  Result<std::unique_ptr<FrameSource>> open(const SyntheticScene& scene) const;
};

}  // namespace ovrenta
