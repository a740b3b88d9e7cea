// The desktop's output through SDL2's disk driver, which writes what the device would play to a
// file as fast as SDL's audio thread pulls it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/audio/AudioMixer.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

TEST(SdlAudio, TheDevicesThreadPullsStereoFramesFromTheMixer) {
  test::TempDir dir{"sdl-audio"};
  auto file = dir / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  AudioMixer mixer;
  std::vector<float> clip;
  for (int i = 0; i < 4800; ++i) clip.insert(clip.end(), {0.5f, -0.25f});
  auto voice = mixer.playClip(std::make_shared<const std::vector<float>>(clip), 0.5f, false);
  {
    auto output = openSdlAudio(mixer);
    ASSERT_TRUE(output) << output.error().message;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mixer.mixed() < 4 * 4800 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(mixer.mixed(), 4 * 4800);
  }  // the device closes and its file is complete
  EXPECT_FALSE(mixer.exists(voice));
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> played(bytes.size() / sizeof(float));
  std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
  // Until SDL unpauses the device it plays silence, as fast as the disk driver writes (on a
  // loaded machine a few buffers of it); the mixer's frames come after, whole.
  std::size_t start = 0;
  while (start < played.size() && played[start] == 0.0f) ++start;
  ASSERT_EQ(start % 2, 0u);
  ASSERT_GE(played.size(), start + 2u * 4 * 4800);
  for (std::size_t i = start; i < start + 2 * 4800; i += 2) {
    ASSERT_FLOAT_EQ(played[i], 0.25f) << i;
    ASSERT_FLOAT_EQ(played[i + 1], -0.125f) << i;
  }
  for (std::size_t i = start + 2 * 4800; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << i;
}

}  // namespace
}  // namespace ovrenta
