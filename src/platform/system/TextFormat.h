#pragma once

#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace ovrenta {

namespace detail {

template <typename T>
void appendValue(std::string& out, const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    // Shortest text that reads back as the same number.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(value);
  } else {
    std::ostringstream s;
    s << value;
    out += s.str();
  }
}

}  // namespace detail

// "{}" placeholders filled in order; this compiler's library has no std::format yet.
template <typename... Args>
std::string textFormat(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  std::size_t pos = 0;
  auto next = [&](const auto& value) {
    const auto at = pattern.find("{}", pos);
    if (at == std::string_view::npos) return;
    out += pattern.substr(pos, at - pos);
    detail::appendValue(out, value);
    pos = at + 2;
  };
  (next(args), ...);
  out += pattern.substr(pos);
  return out;
}

}  // namespace ovrenta
