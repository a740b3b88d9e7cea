#include "app/PictureAhead.h"

#include <system_error>

#include "platform/system/ThreadPlacement.h"

namespace ovrenta {

std::optional<PictureAhead::Stamp> PictureAhead::stampOf(const std::filesystem::path& file) {
  std::error_code ec;
  Stamp stamp;
  stamp.size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  stamp.modified = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return stamp;
}

PictureAhead::~PictureAhead() {
  for (auto& thread : threads_) thread.join();
}

void PictureAhead::start(const std::filesystem::path& file, FitBox box,
                         const PictureBudget& budget) {
  decoded_ = {};
  // Stamped before the read starts: a file rewritten while it is read then
  // shows a different stamp when the picture is taken.
  file_ = file;
  stamp_ = stampOf(file);
  if (!stamp_) return;
  std::packaged_task<Decoded()> decode([file, box, budget] {
    Decoded decoded{readPictureFile(file, budget), fail("not read")};
    if (decoded.bytes) decoded.picture = decodePicture(*decoded.bytes, box, budget.maxPixels);
    return decoded;
  });
  decoded_ = decode.get_future();
  try {
    threads_.emplace_back(std::move(decode));
  } catch (const std::system_error&) {
    // No thread to be had: the caller decodes the picture itself when it needs it.
    decoded_ = {};
    return;
  }
  keepOffCallersProcessor(threads_.back());
}

std::shared_ptr<const Picture> PictureAhead::take(const std::filesystem::path& file, FitBox box) {
  if (!decoded_.valid()) return nullptr;
  std::future<Decoded> pending = std::move(decoded_);
  if (file != file_ || !stamp_ || stampOf(file) != stamp_) return nullptr;
  Decoded decoded = pending.get();
  if (!decoded.picture) return nullptr;
  auto size = decodedSize(*decoded.bytes, box);
  if (!size || size->width != decoded.picture->width || size->height != decoded.picture->height)
    return nullptr;
  return std::make_shared<const Picture>(std::move(*decoded.picture));
}

}  // namespace ovrenta
