#include "platform/system/SmallLetters.h"

namespace ovrenta {

namespace {

// The small letter of a capital of the scripts above (all of them two bytes in UTF-8 at most);
// any other code point as it is.
char32_t smallLetter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;        // À-Þ, not ×
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1;      // Ā-Ķ: capital even, small odd
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))  // Ĺ-Ň, Ź-Ž: capital odd
    return (c & 1) != 0 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;                 // Ŋ-Ŷ
  if (c == 0x178) return 0xFF;                                // Ÿ
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Α-Ϋ
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // А-Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;                // Ѐ-Џ
  return c;
}

}  // namespace

std::string asciiSmallLetters(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string smallLetters(std::string_view utf8) {
  std::string out(utf8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto lead = static_cast<unsigned char>(out[i]);
    if (lead < 0x80) {
      out[i] = static_cast<char>(smallLetter(lead));
    } else if (lead >= 0xC2 && lead <= 0xDF && i + 1 < out.size() &&
               (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
      const char32_t small =
          smallLetter(((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu));
      out[i] = static_cast<char>(0xC0 | (small >> 6));
      out[i + 1] = static_cast<char>(0x80 | (small & 0x3F));
      ++i;
    }
  }
  return out;
}

}  // namespace ovrenta
