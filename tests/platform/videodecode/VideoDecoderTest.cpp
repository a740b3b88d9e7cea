#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/video/VideoFixture.h"
#include "platform/videodecode/FfmpegVideoDecoder.h"
#include "support/TempDir.h"

// Heap damage done by the FFmpeg libraries shows at the next free, not after
// a quarantine of freed memory has filled; only AddressSanitizer builds read this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

namespace ovrenta::test {
namespace {

struct Format {
  const char* name;
  VideoFixture recipe;
  const char* file;
  bool alpha;
};

// Opaque codecs in two containers, and the ways a video carries alpha: RGBA codecs in MOV,
// VP8 and VP9 with an alpha plane in WebM.
const Format kFormats[] = {
    {"mpeg4 in mkv", {"mpeg4", "yuv420p"}, "plain.mkv", false},
    {"ffv1 in avi", {"ffv1", "yuv420p"}, "plain.avi", false},
    {"png in mov", {"png", "rgba", 10, 10, 32, 24, true}, "alpha.mov", true},
    {"qtrle in mov", {"qtrle", "argb", 10, 10, 32, 24, true}, "rle.mov", true},
    {"vp8 alpha in webm", {"libvpx", "yuva420p", 10, 10, 32, 24, true}, "vp8.webm", true},
    {"vp9 alpha in webm", {"libvpx-vp9", "yuva420p", 10, 10, 32, 24, true}, "vp9.webm", true},
};

constexpr Rgba kWhite{255, 255, 255, 255};

const std::uint8_t* pixel(const Picture& p, int x, int y) {
  return &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
}

// Lossy codecs move colours a little; frames are far further apart than this.
void expectColour(const Picture& p, int x, int y, Rgba expected, std::uint8_t alpha,
                  const std::string& where) {
  const std::uint8_t* got = pixel(p, x, y);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 24) << where << " channel " << c;
  EXPECT_NEAR(got[3], alpha, 6) << where << " alpha";
}

TEST(FfmpegVideoDecoder, DecodesEveryFrameInOrderWithItsColourTimeAndAlpha) {
  TempDir dir{"video"};
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    VideoFixture recipe = f.recipe;
    recipe.whiteTop = true;
    ASSERT_EQ(writeVideoFixture(dir / f.file, recipe), "");
    auto opened = openFfmpegVideo(dir / f.file);
    ASSERT_TRUE(opened) << opened.error().message;
    VideoDecoder& decoder = **opened;
    EXPECT_EQ(decoder.info().width, 32);
    EXPECT_EQ(decoder.info().height, 24);
    EXPECT_NEAR(decoder.info().frameRate, 10, 1e-6);
    EXPECT_EQ(decoder.info().hasAlpha, f.alpha);

    // Twice: the second pass after going back to the start.
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < 10; ++k) {
        auto frame = decoder.next();
        ASSERT_TRUE(frame) << frame.error().message;
        ASSERT_TRUE(frame->has_value()) << "pass " << pass << ": ended before frame " << k;
        const Picture& p = (*frame)->picture;
        ASSERT_EQ(p.width, 32);
        ASSERT_EQ(p.height, 24);
        ASSERT_EQ(p.pixels.size(), 32u * 24 * 4);
        EXPECT_NEAR((*frame)->time, k * 0.1, 1e-6);
        std::string where = "pass " + std::to_string(pass) + " frame " + std::to_string(k);
        expectColour(p, 4, 3, kWhite, 255, where + " top band");
        expectColour(p, 4, 12, fixtureColour(k), 255, where + " left");
        expectColour(p, 27, 12, fixtureColour(k), f.alpha ? 128 : 255, where + " right");
      }
      auto end = decoder.next();
      ASSERT_TRUE(end) << end.error().message;
      EXPECT_FALSE(end->has_value());
      ASSERT_TRUE(decoder.rewind()) << "pass " << pass;
    }
  }
}

// Widths (even ones where chroma is halved) whose rows are no whole number of swscale's vector blocks: found by
// fuzzing, it stored past the end of the picture (FFmpeg is not instrumented,
// so AddressSanitizer saw the damage only when a neighbour was freed; the
// tests run without its quarantine so that it does at once).
TEST(FfmpegVideoDecoder, OddWidthsGiveWholePicturesAndNothingMore) {
  TempDir dir{"video"};
  const struct {
    const char* encoder;
    const char* pixelFormat;
    int width;
  } cases[] = {{"mpeg4", "yuv420p", 18}, {"mpeg4", "yuv420p", 34}, {"ffv1", "yuv420p", 6},
               {"ffv1", "yuv420p", 22}, {"png", "rgba", 1},        {"png", "rgba", 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.width));
    const auto file = dir / (std::string(c.encoder) + std::to_string(c.width) + ".mkv");
    VideoFixture recipe{c.encoder, c.pixelFormat, 3, 10, c.width, 6};
    ASSERT_EQ(writeVideoFixture(file, recipe), "");
    auto opened = openFfmpegVideo(file);
    ASSERT_TRUE(opened) << opened.error().message;
    for (int k = 0; k < 3; ++k) {
      auto frame = (*opened)->next();
      ASSERT_TRUE(frame && *frame) << k;
      const Picture& p = (*frame)->picture;
      ASSERT_EQ(p.width, c.width);
      ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.width) * 6 * 4);
      expectColour(p, c.width - 1, 5, fixtureColour(k), 255, "last pixel");
    }
  }
}

TEST(FfmpegVideoDecoder, BrokenFilesAreErrorsNamingTheFile) {
  TempDir dir{"video"};
  ASSERT_EQ(writeVideoFixture(dir / "good.mkv", {"mpeg4", "yuv420p"}), "");
  std::ifstream in(dir / "good.mkv", std::ios::binary);
  std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 200u);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  write("empty.mkv", "");
  write("garbage.mkv", std::string(4096, '\x5a'));
  write("text.mp4", "this is not a video at all\n");
  write("header.mkv", good.substr(0, 40));
  // Frames a little wider than pictures may be.
  ASSERT_EQ(writeVideoFixture(dir / "wide.mkv", {"ffv1", "yuv420p", 1, 10, 16392, 8}), "");

  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.mkv", "no such file"},
      {"empty.mkv", "the file is empty"},
      {"garbage.mkv", "not a video FFmpeg can read"},
      {"text.mp4", "not a video FFmpeg can read"},
      // Cut inside its header: whatever the reason, it names the file.
      {"header.mkv", ""},
      {"wide.mkv", "16392x8 is out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto opened = openFfmpegVideo(dir / c.file);
    ASSERT_FALSE(opened);
    const std::string& message = opened.error().message;
    EXPECT_TRUE(message.starts_with((dir / c.file).string() + ": ")) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST(FfmpegVideoDecoder, ATruncatedVideoEndsWhereItsDataDoes) {
  TempDir dir{"video"};
  // Frames big enough that half the file holds the headers and some of them.
  ASSERT_EQ(writeVideoFixture(dir / "cut.mkv", {"ffv1", "yuv420p", 20, 10, 128, 96}), "");
  auto size = std::filesystem::file_size(dir / "cut.mkv");
  std::filesystem::resize_file(dir / "cut.mkv", size / 2);
  auto opened = openFfmpegVideo(dir / "cut.mkv");
  ASSERT_TRUE(opened) << opened.error().message;
  int frames = 0;
  while (true) {
    auto frame = (*opened)->next();
    if (!frame) {
      EXPECT_NE(frame.error().message.find("cut.mkv"), std::string::npos);
      break;
    }
    if (!frame->has_value()) break;
    EXPECT_NEAR((*frame)->picture.pixels[0], fixtureColour(frames)[0], 24) << frames;
    ++frames;
  }
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 20);
}

}  // namespace
}  // namespace ovrenta::test
