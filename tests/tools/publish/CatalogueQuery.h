#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace ovrenta::test {

using Rows = std::vector<std::vector<std::string>>;
using Parameter = std::variant<std::int64_t, std::string>;

// Runs one statement on a catalogue file the way the viewer does: a fresh
// read-only connection, bound parameters, every value read as text. A failure
// comes back as a single row holding "error: ...".
Rows queryCatalogue(const std::filesystem::path& file, const std::string& sql,
                    const std::vector<Parameter>& parameters = {});

}  // namespace ovrenta::test
