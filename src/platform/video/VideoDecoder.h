#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Picture.h"
#include "platform/system/Error.h"

namespace ovrenta {

// What a video file holds, as far as playing it needs.
struct VideoInfo {
  int width = 0;
  int height = 0;
  // Frames a second, and the length in seconds; 0 when the file does not say.
  double frameRate = 0;
  double duration = 0;
  // The frames keep an alpha channel (VP8/VP9 alpha, PNG, QuickTime RLE, ...); otherwise
  // every decoded pixel is opaque.
  bool hasAlpha = false;
  std::string codec;
};

struct VideoFrame {
  Picture picture;
  // Seconds from the start of the video.
  double time = 0;
};

// Decodes one video file's frames in order into RGBA pictures. The decoder library stays
// behind this interface: it lives in a module that is loaded when the first video opens.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  virtual const VideoInfo& info() const = 0;
  // The next frame, or an empty optional after the last one. Damaged data gives an error
  // naming the file; rewinding starts over.
  virtual Result<std::optional<VideoFrame>> next() = 0;
  // Back to the first frame.
  virtual Result<void> rewind() = 0;
};

// Opens a file; a missing, empty, damaged or oversized video gives an error naming the file.
using VideoDecoderOpener =
    Result<std::unique_ptr<VideoDecoder>> (*)(const std::filesystem::path& file);

}  // namespace ovrenta
