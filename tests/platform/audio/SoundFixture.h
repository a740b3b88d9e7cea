#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ovrenta::test {

// A sine tone encoded by libavcodec into a sound file whose container follows the name
// (".wav", ".ogg", ".mp3", ...).
struct SoundFixture {
  std::string encoder;  // "pcm_s16le", "libvorbis", "libmp3lame", ...
  int rate = 44100;
  int channels = 1;
  double seconds = 0.5;
  double frequency = 440;
  double level = 0.5;  // of full scale
};

// Writes the file; the error, or "" when it was written.
std::string writeSoundFixture(const std::filesystem::path& file, const SoundFixture& recipe);
// The same file's bytes.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

}  // namespace ovrenta::test
