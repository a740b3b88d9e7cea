#pragma once

#include <string>
#include <string_view>

namespace ovrenta {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Code points of UTF-8 text. What is not well-formed UTF-8 (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value past U+10FFFF) becomes U+FFFD, one for each
// longest run of bytes that could have begun a valid sequence, as browsers decode it.
std::u32string decodeUtf8(std::string_view utf8);

}  // namespace ovrenta
