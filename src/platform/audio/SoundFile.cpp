#include "platform/audio/SoundFile.h"

#include "platform/system/Module.h"
#include "platform/video/VideoDecoder.h"

namespace ovrenta {

Result<std::shared_ptr<const std::vector<float>>> loadSoundFile(const std::filesystem::path& file) {
  auto decoder =
      moduleEntry<SoundFileDecoder>("libovrenta_video_decode.so", "OVRENTA_VIDEO_DECODE_MODULE",
                                    "ovrenta_sound_decode_entry", "sound decode");
  if (!decoder) return fail(file.string() + ": " + decoder.error().message);
  auto samples = (*decoder)(file);
  if (!samples) return std::unexpected(samples.error());
  return std::make_shared<const std::vector<float>>(std::move(*samples));
}

}  // namespace ovrenta
