#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/system/Error.h"
#include "platform/video/VideoDecoder.h"
#include "platform/videodecode/FfmpegHandles.h"

namespace ovrenta {

// One audio stream of an open file, decoded and resampled to the sound rate in stereo.
class FfmpegSoundStream {
 public:
  // `name` is the file's, for errors.
  Result<void> open(AVFormatContext& format, int stream, std::string name);
  // Decodes a packet of the stream (null: the end, to drain the decoder) and adds the sound to
  // `out`, each chunk with its time; `zero` is the file's start, in seconds.
  Result<void> decode(const AVPacket* packet, double zero, std::vector<SoundChunk>& out);
  // After a seek: what was decoded before is forgotten.
  void flush();
  int index() const { return stream_; }

 private:
  std::string name_;
  int stream_ = -1;
  bool mono_ = false;
  AVRational timeBase_{0, 1};
  ffmpeg::CodecPtr codec_;
  ffmpeg::ResamplePtr resample_;
  ffmpeg::FramePtr frame_{av_frame_alloc()};
};

// Decodes a whole sound file at the sound rate in stereo; an error names the file.
Result<std::vector<float>> decodeFfmpegSound(const std::filesystem::path& file);
// The same for a sound file's bytes in memory (one a model package carries); `name` is for
// errors.
Result<std::vector<float>> decodeFfmpegSoundBytes(std::span<const std::uint8_t> bytes,
                                                  const std::string& name);

}  // namespace ovrenta
