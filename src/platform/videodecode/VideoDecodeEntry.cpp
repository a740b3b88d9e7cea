#include "platform/videodecode/FfmpegVideoDecoder.h"

// Looked up by the video player after it loads this module.
extern "C" ovrenta::VideoDecoderOpener ovrenta_video_decode_entry() {
  return &ovrenta::openFfmpegVideo;
}
