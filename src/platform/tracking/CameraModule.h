#pragma once

#include <filesystem>
#include <memory>

#include "platform/system/Error.h"
#include "platform/tracking/FrameSource.h"

namespace ovrenta {

// Opens a webcam (by number, or by device path) or a video file.
using CameraOpenFunction = Result<std::unique_ptr<FrameSource>> (*)(
    int device, const std::filesystem::path& path, bool isFile);

// The capture module (libovrenta_camera.so beside the program, or where
// OVRENTA_CAMERA_MODULE points) loaded on first use; an error says why it is
// not there.
Result<CameraOpenFunction> cameraModule();

}  // namespace ovrenta
