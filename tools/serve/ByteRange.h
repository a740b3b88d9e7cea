#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovrenta {

// What a Range header asks of a body of `size` bytes.
struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  // for Part: the first and last byte, both inside the body
  std::uint64_t last = 0;
};

// One "bytes=" range ("a-b", "a-", "-n") gives its part of the body; a range
// that starts past the end, or a suffix of nothing, cannot be met. A missing,
// malformed or multi-range header asks for the whole body, which a server is
// free to send instead.
ByteRange parseByteRange(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace ovrenta
