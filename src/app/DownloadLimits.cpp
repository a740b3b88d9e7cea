#include "app/DownloadLimits.h"

namespace ovrenta {

namespace {
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
}  // namespace

std::uint64_t downloadLimit(DownloadKind kind) {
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

}  // namespace ovrenta
