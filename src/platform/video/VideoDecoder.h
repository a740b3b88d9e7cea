#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
  // The file has a soundtrack (its first audio stream), decoded beside the frames.
  bool hasAudio = false;
};

// Sound as the decoders hand it out and the mixer plays it: interleaved stereo floats.
constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;

struct SoundChunk {
  // Seconds from the start of the video to the chunk's first sample.
  double time = 0;
  std::vector<float> samples;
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
  // The soundtrack decoded so far, in order, since the last call; nothing without one. The
  // file's streams are read in the order they are stored, so sound comes out near the frames
  // it goes with.
  virtual std::vector<SoundChunk> takeSound() { return {}; }
};

// Opens a file; a missing, empty, damaged or oversized video gives an error naming the file.
using VideoDecoderOpener =
    Result<std::unique_ptr<VideoDecoder>> (*)(const std::filesystem::path& file);

// Decodes a whole sound file (WAV, Ogg Vorbis, MP3, ...: its first audio stream) at the sound
// rate; an error names the file.
using SoundFileDecoder = Result<std::vector<float>> (*)(const std::filesystem::path& file);
// The same for a sound file's bytes in memory; `name` is for errors.
using SoundBytesDecoder = Result<std::vector<float>> (*)(std::span<const std::uint8_t> bytes,
                                                         const std::string& name);

}  // namespace ovrenta
