#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// A sound file decoded whole at the mixer's rate, through the video decode module (loaded on
// the first call); an error names the file.
Result<std::shared_ptr<const std::vector<float>>> loadSoundFile(const std::filesystem::path& file);
// The same for a sound file's bytes held in memory; `name` says where they come from in errors.
Result<std::shared_ptr<const std::vector<float>>> loadSoundBytes(
    std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace ovrenta
