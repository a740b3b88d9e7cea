#pragma once

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

namespace ovrenta {

// How a number may be written. Exact: the number alone, as a program writes it (catalogue
// values, file fields). Loose: also blanks around it and a leading '+', as a person or a server
// reply may write it ("  +5\n").
enum class NumberText { Exact, Loose };

// The number `text` spells in decimal, all of it: digits with an optional leading '-', and for
// floating-point types a fraction and an exponent. Nothing when the text is anything else, when
// T cannot hold the value, or (floating point) when it is not finite.
template <typename T>
std::optional<T> parseNumber(std::string_view text, NumberText spelling = NumberText::Exact) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
  if (spelling == NumberText::Loose) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

}  // namespace ovrenta
