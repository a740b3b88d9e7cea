#include "platform/videodecode/FfmpegSound.h"
#include "platform/videodecode/FfmpegVideoDecoder.h"

// Looked up by the video player after it loads this module.
extern "C" ovrenta::VideoDecoderOpener ovrenta_video_decode_entry() {
  return &ovrenta::openFfmpegVideo;
}

// Looked up by the audio sources when they first play a sound file.
extern "C" ovrenta::SoundFileDecoder ovrenta_sound_decode_entry() {
  return &ovrenta::decodeFfmpegSound;
}

extern "C" ovrenta::SoundBytesDecoder ovrenta_sound_bytes_decode_entry() {
  return &ovrenta::decodeFfmpegSoundBytes;
}
