/*
 * Pulls blocks out of the mixer by hand and checks the samples together with the clocks the mixer
 * keeps. Buffers are interleaved stereo, so frame n is at out[2 * n] and out[2 * n + 1], while
 * played and mixed count frames. The last test has the null output do the pulling, from elapsed
 * time.
 */
#include "platform/audio/AudioMixer.h"

#include <gtest/gtest.h>

namespace ovrenta {
namespace {

// `frames` stereo frames of the same sample.
AudioMixer::Samples constant(float value, std::size_t frames) {
  return std::make_shared<const std::vector<float>>(frames * 2, value);
}

std::vector<float> mix(AudioMixer& m, std::size_t frames) {
  // Filled with 99 so that a sample the mixer leaves unwritten fails the comparisons, those for
  // silence included.
  std::vector<float> out(frames * 2, 99.0f);
  m.mix(out.data(), frames);
  return out;
}

TEST(AudioMixer, VoicesAddUpEachAtItsVolumeAndClipsEndAtTheirEnd) {
  AudioMixer m;
  auto a = m.playClip(constant(0.5f, 100), 0.5f, false);
  auto b = m.playClip(constant(0.2f, 50), 1.0f, false);
  auto out = mix(m, 80);
  EXPECT_FLOAT_EQ(out[0], 0.25f + 0.2f);
  EXPECT_FLOAT_EQ(out[2 * 49 + 1], 0.25f + 0.2f);
  EXPECT_FLOAT_EQ(out[2 * 50], 0.25f) << "the short clip ended";
  EXPECT_FALSE(m.exists(b));
  EXPECT_TRUE(m.exists(a));
  EXPECT_EQ(m.played(a), 80);
  out = mix(m, 40);
  // Clip a has 100 - 80 = 20 frames left, so index 19 is its last and index 20 is silent.
  EXPECT_FLOAT_EQ(out[2 * 19], 0.25f);
  EXPECT_FLOAT_EQ(out[2 * 20], 0.0f);
  EXPECT_FALSE(m.exists(a));
  EXPECT_EQ(m.mixed(), 120);
}

TEST(AudioMixer, ALoopingClipWrapsAndLoudSumsAreClipped) {
  AudioMixer m;
  std::vector<float> ramp = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f};
  auto v = m.playClip(std::make_shared<const std::vector<float>>(ramp), 1, true);
  m.playClip(constant(0.9f, 2), 1, false);
  auto out = mix(m, 7);
  // The 0.9 clip covers the first two frames: 0.1 + 0.9 = 1.0, and 0.2 + 0.9 = 1.1 is clipped to
  // 1.0. Then the ramp goes on alone and wraps after 0.3.
  const float want[] = {1.0f, 1.0f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[2 * i], want[i]) << i;
  EXPECT_TRUE(m.exists(v));
  EXPECT_EQ(m.played(v), 7);
  m.stop(v);
  EXPECT_FALSE(m.exists(v));
  EXPECT_EQ(mix(m, 3)[0], 0.0f);
}

TEST(AudioMixer, AStreamPlaysWhatItIsFedAndItsClockWaitsWhenDryOrPaused) {
  AudioMixer m;
  auto s = m.openStream(1);
  std::vector<float> fed(20, 0.5f);  // ten frames
  m.feed(s, fed);
  EXPECT_EQ(mix(m, 5)[0], 0.0f) << "a stream starts paused";
  EXPECT_EQ(m.played(s), 0);
  m.setPaused(s, false);
  auto out = mix(m, 15);
  EXPECT_FLOAT_EQ(out[2 * 9], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 10], 0.0f);
  EXPECT_EQ(m.played(s), 10) << "dry: the clock waits";
  EXPECT_EQ(m.queued(s), 0);
  m.feed(s, fed);
  m.setVolume(s, 0.5f);
  EXPECT_FLOAT_EQ(mix(m, 1)[0], 0.25f);
  m.clearStream(s);
  EXPECT_EQ(m.queued(s), 0);
  EXPECT_EQ(mix(m, 1)[0], 0.0f);
  EXPECT_TRUE(m.exists(s));
}

TEST(NullAudioOutput, MixesAsMuchAsTheLoopsTimeAsksForCarryingTheRemainder) {
  AudioMixer m;
  NullAudioOutput out(m);
  out.record();
  m.playClip(constant(0.5f, 48000), 1, false);
  // At 48000 frames a second each step asks for 800, and 7 * 800 = 5600.
  for (int i = 0; i < 7; ++i) out.frame(1.0 / 60);
  EXPECT_EQ(m.mixed(), 5600);
  out.frame(1.0 / 96000);  // half a frame: nothing yet
  out.frame(1.0 / 96000);
  EXPECT_EQ(m.mixed(), 5601);
  EXPECT_EQ(out.recorded().size(), 2u * 5601);
  EXPECT_FLOAT_EQ(out.recorded().back(), 0.5f);
}

}  // namespace
}  // namespace ovrenta
