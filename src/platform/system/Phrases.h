#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/system/Error.h"

namespace ovrenta {

// The texts of one language, read from assets/phrases/<lang>.json: a single
// JSON object mapping each phrase name ("Loading", "NoInternet", ...) to its
// text. Screens ask by name and show whatever comes back.
class Phrases {
 public:
  // No phrases at all: every name shows as itself.
  Phrases() = default;

  // Fails with the file and the place when the file is unreadable, is not
  // JSON, is not one object, holds a value that is not a string, or names a
  // phrase twice.
  static Result<Phrases> load(const std::filesystem::path& jsonFile);

  // The text of `name`; a phrase nobody wrote shows its name, so a missing
  // entry is visible on screen instead of an empty label.
  std::string text(std::string_view name) const;
  bool has(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace ovrenta
