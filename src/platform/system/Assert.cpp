/*
 * Prints the message, then the failed condition with its file and line, and ends through abort(),
 * so no destructors run.
 */
#include "platform/system/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace ovrenta {

void assertionFailed(const char* condition, std::string_view message, const char* file,
                     int line) {
  std::fprintf(stderr, "%.*s\n  (%s, at %s:%d)\n", static_cast<int>(message.size()),
               message.data(), condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ovrenta
