#pragma once

#include <cstdint>

namespace ovrenta {

// What a download to the store is, for the size it may have. A reply over its
// kind's limit is cut off and fails like any failed download, so an endless or
// oversized reply can neither fill the disk nor be taken for content. The
// publisher refuses files over them, which a viewer could never complete.
enum class DownloadKind { Catalogue, Picture, TargetDatabase, Video, ModelPackage };

constexpr std::uint64_t downloadLimit(DownloadKind kind) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  switch (kind) {
    case DownloadKind::Catalogue:
      return 64 * kMiB;
    case DownloadKind::Picture:
      // The same as the picture loader's budget: a larger file would not be shown.
      return 32 * kMiB;
    case DownloadKind::TargetDatabase:
      return 128 * kMiB;
    case DownloadKind::Video:
      return 512 * kMiB;
    case DownloadKind::ModelPackage:
      return 256 * kMiB;
  }
  return 0;
}

// The most pixels a shown picture may have: about 40 million (160 MB decoded), more than any
// screen or target needs.
inline constexpr std::int64_t kMaxShownPicturePixels = std::int64_t{40} * 1000 * 1000;

}  // namespace ovrenta
