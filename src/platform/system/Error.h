#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ovrenta {

// What went wrong and where, in words a user or a log reader can act on:
// "dataset.dat: target 3: descriptor block runs past the end of the file".
struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace ovrenta
