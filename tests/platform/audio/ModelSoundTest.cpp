// Sounds a model package names: carried inside it or a file beside it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/SoundCheck.h"
#include "platform/audio/SoundFixture.h"
#include "platform/audio/SoundRig.h"
#include "platform/engine/Object.h"
#include "platform/models/GlbBuilder.h"
#include "platform/models/ModelPackage.h"
#include "platform/scene3d/AudioSource.h"
#include "support/TempDir.h"

namespace ovrenta::test {
namespace {

// Keeps the package in the same folder as the sound files a test writes, because a sound that is
// not carried inside is looked up beside the package. The path is fixed, so each take overwrites
// the package before it.
struct ModelSoundTest : ::testing::Test, SoundRig {
  TempDir dir{"model-sound"};
  std::filesystem::path package = dir / "shop_ANDROID.vexelpk";

  // Writes the package and takes its model into the scene.
  Object* take(const GlbBuilder& glb) {
    auto bytes = glb.build();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before load reads it.
    std::ofstream(package, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto loaded = ModelPackage::load(package);
    EXPECT_TRUE(loaded) << loaded.error().message;
    // EXPECT_TRUE does not stop the test, so a failed load returns null and the callers assert on
    // it.
    if (!loaded) return nullptr;
    Object* model = loaded->take("modelo3d", runtime.scene());
    // The tests play the model's sounds only after this release, so those sounds must not need the
    // loaded package any more.
    loaded->release();
    return model;
  }
};

TEST_F(ModelSoundTest, NodesPlayTheirSoundsFromInsideThePackageOrBesideIt) {
  ASSERT_EQ(writeSoundFixture(dir / "tune.ogg", {"libvorbis", 44100, 1, 0.4, 880, 0.8}), "");
  ASSERT_EQ(writeSoundFixture(dir / "inside.wav", {"pcm_s16le", 24000, 1, 0.3, 440, 0.8}), "");
  GlbBuilder glb;
  int root = glb.addNode("modelo3d");
  int speaker = glb.addNode("speaker", root);
  // The bytes are read here, which has to come before the file is removed below.
  glb.addSound(speaker, readBytes(dir / "inside.wav"), "audio/wav", 0.5f, true);
  int radio = glb.addNode("radio", root);
  // With no bytes given, the sound is the file named by the last argument.
  glb.addSound(radio, {}, "audio/ogg", 0.25f, false, "tune.ogg");
  glb.addSound(-1, {}, "audio/ogg", 0.1f, true, "tune.ogg");  // the whole model's
  std::filesystem::remove(dir / "inside.wav");  // only the package holds it now

  Object* model = take(glb);
  ASSERT_NE(model, nullptr);
  auto* inside = model->findDescendant("speaker")->getComponent<AudioSource>();
  auto* beside = model->findDescendant("radio")->getComponent<AudioSource>();
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(beside, nullptr);
  EXPECT_TRUE(inside->loop);
  EXPECT_FALSE(beside->loop);
  EXPECT_EQ(beside->clip, "file://" + (dir / "tune.ogg").string());
  auto* whole = model->getComponent<AudioSource>();
  ASSERT_NE(whole, nullptr) << "the scene's sound is the model's";
  EXPECT_TRUE(whole->loop);
  EXPECT_FLOAT_EQ(whole->volume, 0.1f);
  EXPECT_EQ(whole->clip, beside->clip);
  // The speaker, the radio and the model's own object, which this search counts too.
  EXPECT_EQ(model->getComponentsInChildren<AudioSource>().size(), 3u);

  // The radio plays to its end before the speaker starts, so each measurement hears one sound.
  // Forty frames are about 0.67 s, enough for its 0.4 s.
  beside->play();
  for (int i = 0; i < 40; ++i) runtime.frame();
  Heard radioHeard = listen(output.recorded());
  EXPECT_FALSE(beside->isPlaying());
  EXPECT_NEAR(radioHeard.end - radioHeard.start, 0.4, 0.05);
  // The level in the file times the source's volume: 0.8 * 0.25 = 0.2.
  EXPECT_NEAR(radioHeard.peak, 0.8f * 0.25f, 0.03f);
  EXPECT_NEAR(radioHeard.frequency, 880, 880 * 0.02);

  // Skips what the radio left in the recording.
  std::size_t from = output.recorded().size();
  inside->play();
  for (int i = 0; i < 60; ++i) runtime.frame();  // a second: the 0.3 s sound loops
  EXPECT_TRUE(inside->isPlaying());
  Heard speakerHeard = listen(output.recorded(), from);
  EXPECT_NEAR(speakerHeard.end - speakerHeard.start, 1.0, 0.05) << "no gap where it loops";
  EXPECT_NEAR(speakerHeard.peak, 0.8f * 0.5f, 0.03f);
  EXPECT_NEAR(speakerHeard.frequency, 440, 440 * 0.02);
  inside->stop();
  from = output.recorded().size();
  runtime.frame();
  EXPECT_EQ(listen(output.recorded(), from).peak, 0.0f);
  EXPECT_EQ(log.lines().size(), 0u);
}

TEST_F(ModelSoundTest, ASoundThePackageNamesWronglyIsOneErrorLineNamingIt) {
  ASSERT_EQ(writeSoundFixture(dir / "tune.wav", {"pcm_s16le", 24000, 1, 0.2, 440, 0.5}), "");
  std::filesystem::create_directory(dir / "inner");
  // A real sound that exists at the path the case names, so its refusal comes from the folder in
  // the name and not from a missing or unreadable file.
  ASSERT_EQ(writeSoundFixture(dir / "inner" / "deep.wav", {"pcm_s16le", 24000, 1, 0.2, 440, 0.5}),
            "");
  // Each case's package holds a single sound, hence index 0.
  const std::string name = package.string() + ": sound 0";
  // Begins like a WAV file but stops after the 12 byte header, with no fmt or data chunk to
  // decode.
  const std::vector<std::uint8_t> noise = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
  // A case with bytes carries its sound inside; the others rely on the uri, and one leaves both
  // empty. The last uri is an acceptable name, so its error gives the path of the file looked for
  // instead of the package and sound number.
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string uri;
    std::string error;
  } cases[] = {
      {noise, "", "audio: " + name + ": not a sound FFmpeg can read"},
      {{}, "../tune.wav", "audio: " + name + ": \"../tune.wav\" is not a file beside the package"},
      {{}, "inner/deep.wav", "audio: " + name + ": \"inner/deep.wav\" is not a file beside"},
      {{}, "", "audio: " + name + ": \"\" is not a file beside the package"},
      {{}, "gone.mp3", "audio: " + (dir / "gone.mp3").string() + ": no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Cleared before the package is loaded, so the one line allowed covers loading, both plays and
    // the five frames together.
    log.clear();
    GlbBuilder glb;
    int root = glb.addNode("modelo3d");
    glb.addSound(root, c.bytes, "audio/wav", 1, false, c.uri);
    Object* model = take(glb);
    ASSERT_NE(model, nullptr);
    auto* sound = model->getComponent<AudioSource>();
    ASSERT_NE(sound, nullptr);
    std::size_t from = output.recorded().size();
    sound->play();
    // A second play of a sound that failed must not log the error again.
    sound->play();
    for (int i = 0; i < 5; ++i) runtime.frame();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text.rfind(c.error, 0), 0u) << log.lines()[0].text;
    // The source still exists and can be played; a bad sound costs the model only its audio.
    EXPECT_EQ(listen(output.recorded(), from).peak, 0.0f);
  }
}

}  // namespace
}  // namespace ovrenta::test
