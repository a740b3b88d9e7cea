#pragma once

#include <string>
#include <string_view>

namespace ovrenta {

// UTF-8 text with its capitals as small letters: A-Z and the capitals of Latin with its accents,
// Greek and Cyrillic ("OTOÑO" is "otoño"); everything else, malformed bytes included, as it is.
std::string smallLetters(std::string_view utf8);
// Only A-Z made small, as SQLite's lower() does and as codes are kept and compared by it.
std::string asciiSmallLetters(std::string_view text);

}  // namespace ovrenta
