#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/Error.h"
#include "platform/tracking/CameraIntrinsics.h"
#include "platform/tracking/GrayImage.h"

namespace ovrenta {

// One picture from a camera: grayscale for the tracker, colour (RGB, 3 bytes a pixel, rows
// packed) for showing behind the content.
struct CameraFrame {
  GrayImage gray;
  std::vector<std::uint8_t> rgb;
  CameraIntrinsics intrinsics;  // what the source knows; invalid when it knows nothing
  std::int64_t index = 0;       // counts from 0 for each source
};

// Where camera frames come from: a webcam, a video file or the synthetic camera.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame into `frame` (its buffers are reused); false when the source has ended.
  virtual Result<bool> read(CameraFrame& frame) = 0;
  // For log lines: "webcam 0", "video file clip.mp4", "synthetic camera".
  virtual std::string describe() const = 0;
  // How many frames a second it films, for a reader that asks more often than that; 0: a new
  // frame is there whenever it is asked for (a webcam's read waits for its next frame itself).
  virtual double framesPerSecond() const { return 0; }
};

}  // namespace ovrenta
