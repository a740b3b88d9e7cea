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

// Loads a module as loadModule does and calls its extern "C" entry point `entryName`, a
// function without arguments that returns T. `what` names the module in the error when the
// entry point is missing ("the renderer module has no entry point").
template <typename T>
Result<T> moduleEntry(std::string_view fileName, const char* overrideVariable,
                      const char* entryName, std::string_view what) {
  auto loaded = loadModule(fileName, overrideVariable);
  OVRENTA_TRY(loaded);
  auto entry = reinterpret_cast<T (*)()>(moduleSymbol(*loaded, entryName));
  if (entry == nullptr) return fail("the " + std::string(what) + " module has no entry point");
  return entry();
}

}  // namespace ovrenta
