/*
 * Both loaders fetch a decoder function from the video decode module, run it on a path or on
 * bytes, and share the samples as one read-only vector. If the decoder cannot be had, the message
 * is prefixed here with the file or source name.
 */
#include "platform/audio/SoundFile.h"

#include "platform/system/Module.h"
#include "platform/video/VideoDecoder.h"

namespace ovrenta {

namespace {

template <typename T>
Result<T> soundEntry(const char* entry) {
  return moduleEntry<T>("libovrenta_video_decode.so", "OVRENTA_VIDEO_DECODE_MODULE", entry,
                        "sound decode");
}

Result<std::shared_ptr<const std::vector<float>>> shared(Result<std::vector<float>> samples) {
  OVRENTA_TRY(samples);
  // Moving the vector hands over its buffer, so a long sound is not copied.
  return std::make_shared<const std::vector<float>>(std::move(*samples));
}

}  // namespace

Result<std::shared_ptr<const std::vector<float>>> loadSoundFile(const std::filesystem::path& file) {
  auto decoder = soundEntry<SoundFileDecoder>("ovrenta_sound_decode_entry");
  if (!decoder) return fail(file.string() + ": " + decoder.error().message);
  return shared((*decoder)(file));
}

Result<std::shared_ptr<const std::vector<float>>> loadSoundBytes(
    std::span<const std::uint8_t> bytes, const std::string& name) {
  auto decoder = soundEntry<SoundBytesDecoder>("ovrenta_sound_bytes_decode_entry");
  if (!decoder) return fail(name + ": " + decoder.error().message);
  return shared((*decoder)(bytes, name));
}

}  // namespace ovrenta
