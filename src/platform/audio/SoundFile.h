#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// A sound file decoded whole at the mixer's rate, through the video decode module (loaded on
// the first call); an error names the file.
Result<std::shared_ptr<const std::vector<float>>> loadSoundFile(const std::filesystem::path& file);

}  // namespace ovrenta
