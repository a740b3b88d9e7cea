/*
 * Tries candidate paths with dlopen until one opens, gathering each failure's reason for the final
 * error.
 */
#include "platform/system/Module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ovrenta {

Result<void*> loadModule(std::string_view fileName, const char* overrideVariable) {
  std::vector<std::filesystem::path> candidates;
  if (const char* env = std::getenv(overrideVariable); env != nullptr && *env != '\0')
    candidates.emplace_back(env);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without the program's own path, only the override, if set, is left to try.
  if (!ec) {
    candidates.push_back(exe.parent_path() / fileName);
    candidates.push_back(exe.parent_path() / "../lib/ovrenta" / fileName);
  }
  std::string reasons;
  for (const auto& file : candidates) {
    // RTLD_NOW makes unresolved functions fail here, not at a later call, so the next candidate
    // gets its turn.
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    // Reading dlerror clears it, so the message is fetched once and kept.
    const char* why = dlerror();
    reasons += "; " + file.string() + ": " + (why != nullptr ? why : "cannot be loaded");
  }
  return fail(std::string(fileName) + " cannot be loaded" + reasons);
}

void* moduleSymbol(void* module, const char* name) {
  return dlsym(module, name);
}

}  // namespace ovrenta
