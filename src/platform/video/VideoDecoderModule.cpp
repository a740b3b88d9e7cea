/*
 * Fetches the opening function from the video decoder module and passes the file to it.
 */
#include "platform/video/VideoDecoderModule.h"

#include "platform/system/Module.h"

namespace ovrenta {

namespace {

Result<VideoDecoderOpener> loadDecoder() {
  return moduleEntry<VideoDecoderOpener>("libovrenta_video_decode.so",
                                         "OVRENTA_VIDEO_DECODE_MODULE",
                                         "ovrenta_video_decode_entry", "video decode");
}

}  // namespace

Result<std::unique_ptr<VideoDecoder>> openVideoFile(const std::filesystem::path& file) {
  auto opener = loadDecoder();
  // Puts the file first in the message, because a loading failure alone would not say which video
  // was wanted.
  if (!opener) return fail(file.string() + ": " + opener.error().message);
  return (*opener)(file);
}

}  // namespace ovrenta
