#pragma once

#include <filesystem>
#include <memory>

#include "platform/tracking/FrameSource.h"

namespace ovrenta {

// Frames from a V4L2 webcam or a video file, through OpenCV's video I/O.
class CameraFrameSource : public FrameSource {
 public:
  ~CameraFrameSource() override;

  static Result<std::unique_ptr<CameraFrameSource>> openDevice(int index);
  static Result<std::unique_ptr<CameraFrameSource>> openDevicePath(
      const std::filesystem::path& path);
  static Result<std::unique_ptr<CameraFrameSource>> openFile(const std::filesystem::path& path);

  Result<bool> read(CameraFrame& frame) override;
  std::string describe() const override { return description_; }

 private:
  struct Capture;
  CameraFrameSource(std::unique_ptr<Capture> capture, std::string description);
  // Opens a capture with `open`, describing it as `what` in the source and its errors.
  template <class Open>
  static Result<std::unique_ptr<CameraFrameSource>> start(std::string what, Open open);

  std::unique_ptr<Capture> capture_;
  std::string description_;
  std::int64_t next_ = 0;
};

}  // namespace ovrenta
