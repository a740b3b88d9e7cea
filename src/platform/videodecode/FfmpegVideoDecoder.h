#pragma once

#include <filesystem>
#include <memory>

#include "platform/system/Error.h"
#include "platform/video/VideoDecoder.h"

namespace ovrenta {

// Any container and codec FFmpeg reads. VP8 and VP9 streams marked as carrying alpha go
// through libvpx, whose decoders keep the alpha plane that FFmpeg's own ones drop.
// The first frame is decoded on opening, so a file that opens has at least one frame.
Result<std::unique_ptr<VideoDecoder>> openFfmpegVideo(const std::filesystem::path& file);

}  // namespace ovrenta
