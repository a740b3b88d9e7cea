#pragma once

#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

// A shared module loaded on demand and kept for the life of the process (what
// it made may live until the end). It is looked for where the environment
// variable `overrideVariable` points, then beside the program, then in
// ../lib/ovrenta next to it. The error lists every place tried and why.
Result<void*> loadModule(std::string_view fileName, const char* overrideVariable);

// The address of `name` in a loaded module, or nullptr.
void* moduleSymbol(void* module, const char* name);

}  // namespace ovrenta
