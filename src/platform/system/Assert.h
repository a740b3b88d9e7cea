#pragma once

#include <string_view>

namespace ovrenta {

// Reports a broken internal promise on stderr and aborts. Behind OVRENTA_ASSERT.
[[noreturn]] void assertionFailed(const char* condition, std::string_view message,
                                  const char* file, int line);

}  // namespace ovrenta

// An internal promise, checked in every build (release included): when `condition` is false
// the program prints `message` ("Function: what is wrong"; worked out only then, so it may be
// built from strings) and aborts. For faults of the program itself, never for bad input,
// which is a Result.
#define OVRENTA_ASSERT(condition, message)                                           \
  do {                                                                               \
    if (!(condition))                                                                \
      ::ovrenta::assertionFailed(#condition, message, __FILE__, __LINE__);           \
  } while (false)
