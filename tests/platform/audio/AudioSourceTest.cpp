/*
 * Plays sound files through AudioSource components in a scene and judges them by the samples that
 * reach the recorded output. Each test writes its files into a temporary folder, points a source
 * at one, plays it and steps the runtime, since the output grows as frames run. The recording is
 * never reset within a test, so a check on a later stretch first notes the recording's size and
 * looks only from there on.
 */
#include "platform/scene3d/AudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/audio/SoundCheck.h"
#include "platform/audio/SoundFixture.h"
#include "platform/audio/SoundRig.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// A mono 16-bit WAV file at 24 kHz of a constant level, `seconds` long.
void writeWav(const std::filesystem::path& file, double seconds, std::int16_t level) {
  auto frames = static_cast<std::uint32_t>(seconds * 24000);
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36, plus 2 bytes a sample.
  u32(36 + frames * 2);
  out << "WAVEfmt ";
  // The fmt chunk is 16 bytes: PCM, one channel, 24000 samples a second, 24000 * 2 = 48000 bytes a
  // second, 2 bytes a frame, 16 bits.
  u32(16);
  u16(1);
  u16(1);
  u32(24000);
  u32(48000);
  u16(2);
  u16(16);
  out << "data";
  u32(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(level));
}

struct AudioSourceTest : ::testing::Test, test::SoundRig {
  test::TempDir dir{"audio"};
  AudioSource& source(const std::string& clip, float volume) {
    auto& s = runtime.scene().createObject("sound").addComponent<AudioSource>();
    s.clip = clip;
    s.volume = volume;
    return s;
  }
  // The loudest sample heard since `from`.
  float loudest(std::size_t from) const {
    // A stretch with no samples also gives 0, the same as silence.
    float peak = 0;
    for (std::size_t i = from; i < output.recorded().size(); ++i)
      peak = std::max(peak, std::abs(output.recorded()[i]));
    return peak;
  }
};

TEST_F(AudioSourceTest, AClipPlaysAtItsVolumeUntilItEndsOrIsStopped) {
  writeWav(dir / "beep.wav", 0.25, 16384);  // half of full scale
  // This source names its clip by a file URL and the looped one below by a plain path; both forms
  // have to play.
  AudioSource& quiet = source("file://" + (dir / "beep.wav").string(), 0.5f);
  quiet.play();
  for (int i = 0; i < 6; ++i) runtime.frame();
  EXPECT_TRUE(quiet.isPlaying());
  // 16384 / 32768 is 0.5, and the volume halves it to 0.25.
  EXPECT_NEAR(loudest(0), 0.25f, 0.01f);
  for (int i = 0; i < 20; ++i) runtime.frame();  // past its quarter second
  EXPECT_FALSE(quiet.isPlaying());
  std::size_t after = output.recorded().size();
  runtime.frame();
  EXPECT_EQ(loudest(after), 0.0f);

  AudioSource& looped = source((dir / "beep.wav").string(), 1);
  looped.loop = true;
  looped.play();
  for (int i = 0; i < 60; ++i) runtime.frame();
  EXPECT_TRUE(looped.isPlaying());
  EXPECT_NEAR(loudest(after), 0.5f, 0.01f);
  runtime.pause(true);
  after = output.recorded().size();
  for (int i = 0; i < 10; ++i) runtime.frame();
  EXPECT_EQ(loudest(after), 0.0f) << "silent while the app is paused";
  runtime.pause(false);
  looped.stop();
  after = output.recorded().size();
  runtime.frame();
  EXPECT_EQ(loudest(after), 0.0f);
  EXPECT_EQ(log.lines().size(), 0u);
}

TEST_F(AudioSourceTest, AClipThatCannotBeDecodedGivesOneErrorLineAndSilence) {
  std::ofstream(dir / "noise.ogg") << "not a sound at all";
  struct Case {
    std::string clip;
    std::string error;
  } cases[] = {
      {(dir / "noise.ogg").string(), "audio: " + (dir / "noise.ogg").string() + ": not a sound"},
      {(dir / "missing.mp3").string(),
       "audio: " + (dir / "missing.mp3").string() + ": no such file"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the single line counted below belongs to this clip alone.
    log.clear();
    AudioSource& s = source(c.clip, 1);
    s.play();
    s.play();  // tried once
    runtime.frame();
    ASSERT_EQ(log.lines().size(), 1u) << c.clip;
    // rfind from position 0 only matches at the start, so the line may go on after the expected
    // text.
    EXPECT_EQ(log.lines()[0].text.rfind(c.error, 0), 0u) << log.lines()[0].text;
    EXPECT_EQ(loudest(0), 0.0f);
  }
}

// Each container and codec content carries comes out at the mixer's rate with its length,
// pitch and level, mono on both sides.
TEST_F(AudioSourceTest, WavOggAndMp3FilesPlayAtTheirPitchLengthAndLevel) {
  const struct {
    const char* file;
    test::SoundFixture recipe;
  } cases[] = {
      {"tone.wav", {"pcm_s16le", 44100, 2, 0.5, 440, 0.5}},
      {"tone.ogg", {"libvorbis", 44100, 1, 0.5, 660, 0.5}},
      {"tone.mp3", {"libmp3lame", 22050, 1, 0.5, 330, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(test::writeSoundFixture(dir / c.file, c.recipe), "");
    AudioSource& s = source((dir / c.file).string(), 0.5f);
    std::size_t from = output.recorded().size();
    s.play();
    // The cap stops a source that never ends from hanging the test; the next check then fails
    // instead.
    for (int i = 0; i < 60 && s.isPlaying(); ++i) runtime.frame();
    EXPECT_FALSE(s.isPlaying());
    test::Heard h = test::listen(output.recorded(), from);
    EXPECT_NEAR(h.start, 0, 0.03);
    EXPECT_NEAR(h.end - h.start, c.recipe.seconds, 0.06);
    EXPECT_NEAR(h.frequency, c.recipe.frequency, c.recipe.frequency * 0.02);
    // Every recipe has level 0.5 and the source plays at volume 0.5, so 0.25 is expected whatever
    // the codec.
    EXPECT_NEAR(h.peak, 0.25f, 0.03f);
    EXPECT_TRUE(h.sidesAlike);
  }
  EXPECT_EQ(log.lines().size(), 0u);
}

}  // namespace
}  // namespace ovrenta
