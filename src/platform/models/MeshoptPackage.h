#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// A GLB whose buffer views are compressed with EXT_meshopt_compression, as the same GLB with
// those views decoded into its binary chunk; nothing when it uses no compression. Errors say
// which view did not decode.
Result<std::optional<std::vector<std::uint8_t>>> decodeMeshoptPackage(
    std::span<const std::uint8_t> glb);

}  // namespace ovrenta
