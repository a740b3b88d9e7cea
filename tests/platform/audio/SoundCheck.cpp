/*
 * Measures a recorded stretch in one pass for peak, matching sides and its first and last audible
 * frame, then counts the left side's rising crossings between those two for the pitch.
 */
#include "platform/audio/SoundCheck.h"

#include <algorithm>
#include <cmath>

namespace ovrenta::test {

Heard listen(const std::vector<float>& recorded, std::size_t from) {
  constexpr double kRate = 48000;
  constexpr float kAudible = 0.01f;
  Heard h;
  std::size_t first = 0, last = 0;
  bool any = false;
  for (std::size_t i = from - from % 2; i + 1 < recorded.size(); i += 2) {
    float l = recorded[i], r = recorded[i + 1];
    h.peak = std::max({h.peak, std::abs(l), std::abs(r)});
    if (std::abs(l - r) > 1e-4f) h.sidesAlike = false;
    if (std::abs(l) <= kAudible && std::abs(r) <= kAudible) continue;
    if (!any) first = i;
    last = i;
    any = true;
  }
  if (!any) return h;
  h.start = static_cast<double>((first - from) / 2) / kRate;
  // The +1 takes in the last audible frame itself, so a single audible frame lasts 1/48000 s and
  // the frequency below is not divided by zero.
  h.end = static_cast<double>((last - from) / 2 + 1) / kRate;
  int rising = 0;
  for (std::size_t i = first + 2; i <= last; i += 2)
    if (recorded[i - 2] < 0 && recorded[i] >= 0) ++rising;
  h.frequency = rising / (h.end - h.start);
  return h;
}

}  // namespace ovrenta::test
