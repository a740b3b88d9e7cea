#include "platform/video/VideoDecoderModule.h"

#include "platform/system/Module.h"

namespace ovrenta {

namespace {

Result<VideoDecoderOpener> loadDecoder() {
  static void* handle = nullptr;
  if (handle == nullptr) {
    auto loaded = loadModule("libovrenta_video_decode.so", "OVRENTA_VIDEO_DECODE_MODULE");
    if (!loaded) return std::unexpected(loaded.error());
    handle = *loaded;
  }
  using Entry = VideoDecoderOpener (*)();
  auto entry = reinterpret_cast<Entry>(moduleSymbol(handle, "ovrenta_video_decode_entry"));
  if (entry == nullptr) return fail("the video decode module has no entry point");
  return entry();
}

}  // namespace

Result<std::unique_ptr<VideoDecoder>> openVideoFile(const std::filesystem::path& file) {
  auto opener = loadDecoder();
  if (!opener) return fail(file.string() + ": " + opener.error().message);
  return (*opener)(file);
}

}  // namespace ovrenta
