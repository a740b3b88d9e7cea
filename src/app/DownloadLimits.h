#pragma once

#include <cstdint>

namespace ovrenta {

// What a download to the store is, for the size it may have. A reply over its
// kind's limit is cut off and fails like any failed download, so an endless or
// oversized reply can neither fill the disk nor be taken for content.
enum class DownloadKind { Catalogue, Picture, TargetDatabase, Video, ModelPackage };

std::uint64_t downloadLimit(DownloadKind kind);

}  // namespace ovrenta
