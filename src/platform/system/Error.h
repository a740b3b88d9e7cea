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

// Hands a failed Result's error on to the caller unchanged; `result` is a Result (a variable or
// a call, evaluated once) and the function around it returns any Result:
//   auto rows = query(...);
//   OVRENTA_TRY(rows);
//   OVRENTA_TRY(statement.reset());
#define OVRENTA_TRY(result)                              \
  do {                                                   \
    if (auto&& ovrentaTried_ = (result); !ovrentaTried_) \
      return std::unexpected(ovrentaTried_.error());     \
  } while (false)
