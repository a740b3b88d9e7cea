#pragma once

#include <filesystem>
#include <memory>

#include "platform/system/Error.h"
#include "platform/video/VideoDecoder.h"

namespace ovrenta {

// Opens a video file with the decoder module (libovrenta_video_decode.so beside the program,
// or where OVRENTA_VIDEO_DECODE_MODULE points), loading it on the first call. When the module
// cannot be loaded, the error says why and names the file.
Result<std::unique_ptr<VideoDecoder>> openVideoFile(const std::filesystem::path& file);

}  // namespace ovrenta
