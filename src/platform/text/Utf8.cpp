/*
 * Turns UTF-8 into code points in one pass that rejects no input: the lead byte sets how many
 * bytes follow and what range the second may take, then each following byte adds six bits.
 */
#include "platform/text/Utf8.h"

namespace ovrenta {

std::u32string decodeUtf8(std::string_view utf8) {
  std::u32string decoded;
  decoded.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    if (lead < 0x80) {
      decoded.push_back(lead);
      continue;
    }
    int following = 0;
    char32_t value = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the replacement
    // branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      following = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      following = 2;
      value = lead & 0x0F;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      following = 3;
      value = lead & 0x07;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      decoded.push_back(kReplacementCharacter);
      continue;
    }
    bool complete = true;
    for (int i = 0; i < following; ++i) {
      const auto next = at < utf8.size() ? static_cast<unsigned char>(utf8[at]) : 0;
      if (at >= utf8.size() || next < low || next > high) {
        // The byte that broke the sequence starts the next one.
        complete = false;
        break;
      }
      value = (value << 6) | (next & 0x3F);
      ++at;
      // The narrowed range holds for the second byte only.
      low = 0x80;
      high = 0xBF;
    }
    // 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. 0xE2 0x82 0x41 gives U+FFFD, then 'A' in the next
    // round.
    decoded.push_back(complete ? value : kReplacementCharacter);
  }
  return decoded;
}

}  // namespace ovrenta
