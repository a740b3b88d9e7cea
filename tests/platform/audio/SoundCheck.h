#pragma once

#include <cstddef>
#include <vector>

namespace ovrenta::test {

// What a stretch of recorded output (48 kHz interleaved stereo) sounds like: where the sound
// in it starts and ends (seconds from the stretch's start, -1 for silence), its loudest sample
// and the pitch of its left side from the rising zero crossings.
struct Heard {
  double start = -1;
  double end = -1;
  float peak = 0;
  double frequency = 0;
  bool sidesAlike = true;
};

Heard listen(const std::vector<float>& recorded, std::size_t from = 0);

}  // namespace ovrenta::test
