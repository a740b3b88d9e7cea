#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrenta::test {

using Rgba = std::array<std::uint8_t, 4>;

// A short video of solid colours, one a frame, encoded here with FFmpeg's encoders.
struct VideoFixture {
  std::string encoder;      // "mpeg4", "ffv1", "png", "qtrle", "libvpx", ...
  std::string pixelFormat;  // what the encoder takes: "yuv420p", "rgba", "argb", "yuva420p"
  int frames = 10;
  int fps = 10;
  int width = 32;
  int height = 24;
  // The right half of every frame is half transparent (alpha 128).
  bool halfTransparent = false;
  // The right half of every frame is clear and black, the way alpha videos are made.
  bool clearRight = false;
  // Frames are a moving pattern with grain, the way camera footage looks to a codec, and are
  // encoded at this many bits a second; 0: solid colours, close to lossless.
  int bitRate = 0;
  // Frames that are white and on which a soundtrack (mono 44.1 kHz, silent elsewhere) starts
  // a 100 ms beep; none: no soundtrack. The soundtrack's encoder:
  std::vector<int> beeps;
  std::string soundEncoder = "pcm_s16le";
  // The soundtrack stored in runs of this many frames' sound after those frames (as some
  // files are); 0: each frame's sound beside it.
  int soundLate = 0;
  // The soundtrack ends with this many frames' sound; 0: it lasts as long as the pictures.
  int soundFrames = 0;
  // The top eight rows are white, so that a picture upside down shows.
  bool whiteTop = false;
};

// Frame k's colour (opaque); far apart from one another, so lossy codecs keep them apart.
Rgba fixtureColour(int frame);

// Writes the video; the container follows the file's extension (.mkv, .avi, .mov, .webm).
// An empty text when it went well, otherwise what failed.
std::string writeVideoFixture(const std::filesystem::path& file, const VideoFixture& recipe);

}  // namespace ovrenta::test
