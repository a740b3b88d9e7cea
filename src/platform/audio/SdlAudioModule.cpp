/*
 * Fetches the opener from the SDL audio module and calls it with the mixer, handing its output or
 * error back.
 */
#include "platform/audio/AudioMixer.h"
#include "platform/system/Module.h"

namespace ovrenta {

Result<std::unique_ptr<AudioOutput>> openSdlAudio(AudioMixer& mixer) {
  auto opener = moduleEntry<SdlAudioOpener>("libovrenta_audio_sdl.so", "OVRENTA_AUDIO_SDL_MODULE",
                                            "ovrenta_audio_sdl_entry", "SDL audio");
  OVRENTA_TRY(opener);
  return (*opener)(mixer);
}

}  // namespace ovrenta
