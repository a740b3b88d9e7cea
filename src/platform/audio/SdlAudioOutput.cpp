#include <SDL.h>

#include "platform/audio/AudioMixer.h"

namespace ovrenta {

namespace {

class SdlAudioOutput : public AudioOutput {
 public:
  explicit SdlAudioOutput(SDL_AudioDeviceID device) : device_(device) {}
  ~SdlAudioOutput() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;
  // The device keeps its own time.
  void frame(double) override {}

 private:
  SDL_AudioDeviceID device_;
};

void pull(void* mixer, Uint8* stream, int bytes) {
  static_cast<AudioMixer*>(mixer)->mix(reinterpret_cast<float*>(stream),
                                       static_cast<std::size_t>(bytes) / (2 * sizeof(float)));
}

Result<std::unique_ptr<AudioOutput>> openDevice(AudioMixer& mixer) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return fail(std::string("SDL cannot start its audio: ") + SDL_GetError());
  // Opening the default device where there is none has the sound library write its own
  // complaints to stderr; a count of none says as much quietly (-1 means it cannot tell).
  if (SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail("no sound device");
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = pull;
  want.userdata = &mixer;
  SDL_AudioSpec got{};
  // SDL converts to whatever the device takes.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device == 0) {
    std::string error = std::string("no sound device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(error);
  }
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<AudioOutput>(std::make_unique<SdlAudioOutput>(device));
}

}  // namespace

}  // namespace ovrenta

// Looked up by openSdlAudio after it loads this module.
extern "C" ovrenta::SdlAudioOpener ovrenta_audio_sdl_entry() {
  return &ovrenta::openDevice;
}
