// Arbitrary bytes as a video file, opened by the player's decoder and read
// for a few frames: whole pictures (a stream may change its size on the way;
// each picture carries its own) or an error naming the file, never a crash.

#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/video/VideoFixture.h"
#include "platform/videodecode/FfmpegVideoDecoder.h"

namespace {

ovrenta::fuzz::Seeds seeds() {
  ovrenta::fuzz::Seeds made;
  const struct {
    const char* file;
    ovrenta::test::VideoFixture recipe;
  } recipes[] = {
      {"seed.mkv", {.encoder = "mpeg4", .pixelFormat = "yuv420p", .frames = 3, .width = 16, .height = 16}},
      {"seed.avi", {.encoder = "png", .pixelFormat = "rgba", .frames = 2, .width = 8, .height = 8}},
      {"seed.mov", {.encoder = "qtrle", .pixelFormat = "argb", .frames = 2, .width = 8, .height = 8}},
      {"seed.webm", {.encoder = "libvpx", .pixelFormat = "yuva420p", .frames = 2, .width = 16, .height = 16,
                     .halfTransparent = true}},
  };
  for (const auto& r : recipes) {
    const auto file = ovrenta::fuzz::scratchFile(r.file);
    if (!ovrenta::test::writeVideoFixture(file, r.recipe).empty()) continue;
    std::ifstream in(file, std::ios::binary);
    made.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
  }
  return made;
}

}  // namespace

OVRENTA_FUZZ_SEEDS(seeds())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto file = ovrenta::fuzz::scratchFile("video");
  ovrenta::fuzz::writeFile(file, data, size);
  auto video = ovrenta::openFfmpegVideo(file);
  if (!video) {
    if (video.error().message.empty()) std::abort();
    return 0;
  }
  const auto& info = (*video)->info();
  if (info.width <= 0 || info.height <= 0) std::abort();
  for (int i = 0; i < 4; ++i) {
    auto frame = (*video)->next();
    if (!frame) {
      if (frame.error().message.empty()) std::abort();
      break;
    }
    if (!*frame) break;
    const auto& picture = (*frame)->picture;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
      std::abort();
    }
  }
  return 0;
}
