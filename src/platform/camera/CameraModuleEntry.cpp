// The entry point ovrenta's tracking library looks up after loading this
// module. Video capture pulls in a large tree of shared libraries (codecs,
// media frameworks); keeping it in a module that is loaded only when a webcam
// or a video file is asked for keeps every other start of the programs fast.
#include "platform/tracking/CameraModule.h"
#include "platform/camera/CameraFrameSource.h"

extern "C" ovrenta::CameraOpenFunction ovrenta_camera_entry() {
  return [](int device, const std::filesystem::path& path,
            bool isFile) -> ovrenta::Result<std::unique_ptr<ovrenta::FrameSource>> {
    auto widen = [](auto r) -> ovrenta::Result<std::unique_ptr<ovrenta::FrameSource>> {
      OVRENTA_TRY(r);
      return std::unique_ptr<ovrenta::FrameSource>(std::move(*r));
    };
    if (isFile) return widen(ovrenta::CameraFrameSource::openFile(path));
    return widen(device >= 0 ? ovrenta::CameraFrameSource::openDevice(device)
                             : ovrenta::CameraFrameSource::openDevicePath(path));
  };
}
