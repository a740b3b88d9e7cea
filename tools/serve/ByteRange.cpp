/*
 * Turns a Range header into byte positions inside a body. The text is cut at its first dash, and
 * each side must be a plain number or empty. Whatever cannot be parsed falls back to the whole
 * body, so Unsatisfiable is left for well-formed ranges that miss the body.
 */
#include "serve/ByteRange.h"

#include <charconv>

namespace ovrenta {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only, no sign, no spaces; nothing for anything else or an overflow.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early means a stray character, as in "12x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange parseByteRange(std::optional<std::string_view> header, std::uint64_t size) {
  const ByteRange whole;
  if (!header) return whole;
  std::string_view ranges = trim(*header);
  if (!ranges.starts_with("bytes=")) return whole;
  ranges = trim(ranges.substr(6));
  if (ranges.find(',') != std::string_view::npos) return whole;
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto from = trim(ranges.substr(0, dash));
  const auto to = trim(ranges.substr(dash + 1));
  // With 200 bytes, "-50" gives 150 to 199 and "-500" gives 0 to 199. A bare "-" has no count and
  // asks for the whole body.
  if (from.empty()) {  // the last n bytes
    const auto count = number(to);
    if (!count) return whole;
    if (*count == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable};
    const std::uint64_t taken = std::min(*count, size);
    return {ByteRange::Kind::Part, size - taken, size - 1};
  }
  const auto first = number(from);
  if (!first) return whole;
  // An empty body must not wrap around here; the check against the size below then refuses it.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    const auto given = number(to);
    // Compared before clamping, so "9-5" counts as malformed whatever the size.
    if (!given || *given < *first) return whole;
    last = std::min(*given, last);
  }
  if (*first >= size) return {ByteRange::Kind::Unsatisfiable};
  return {ByteRange::Kind::Part, *first, last};
}

}  // namespace ovrenta
