#pragma once

#include "platform/audio/AudioMixer.h"
#include "platform/engine/Runtime.h"

namespace ovrenta::test {

// A runtime in stepped time whose sounds play through a mixer into a null output that records
// everything it mixes, a loop frame at a time. The mixer outlives the runtime's objects.
struct SoundRig {
  AudioMixer mixer;
  NullAudioOutput output{mixer};
  Log log;
  Runtime runtime{log, TimeMode::Virtual, {}};

  SoundRig() {
    log.silence();
    runtime.setService<AudioMixer>(&mixer);
    runtime.addHook(FramePhase::Render, [this] { output.frame(runtime.clock().deltaTime()); });
    output.record();
  }
};

}  // namespace ovrenta::test
