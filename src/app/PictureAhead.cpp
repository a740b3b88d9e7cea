#include "app/PictureAhead.h"

#include <exception>
#include <system_error>

#include "platform/media/DecodedPictureFile.h"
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

PictureAhead::~PictureAhead() { finish(); }

void PictureAhead::finish() {
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void PictureAhead::decode(const std::filesystem::path& file, FitBox box,
                          const PictureBudget& budget, const std::filesystem::path& kept,
                          std::promise<Decoded>& done) {
  Decoded decoded{readPictureFile(file, budget), fail("not read")};
  if (!decoded.bytes) {
    done.set_value(std::move(decoded));
    return;
  }
  const auto source = PictureSource::of(*decoded.bytes);
  if (!kept.empty()) {
    // Taken only where the decode would have gone ahead: within the budget, whole size.
    auto whole = decodedSize(*decoded.bytes);
    auto size = decodedSize(*decoded.bytes, box);
    if (whole && size && std::int64_t{whole->width} * whole->height <= budget.maxPixels) {
      if (auto picture = loadDecodedPicture(kept, source, *size)) {
        decoded.picture = std::make_shared<const Picture>(std::move(*picture));
        done.set_value(std::move(decoded));
        return;
      }
    }
  }
  auto picture = decodePicture(*decoded.bytes, box, budget.maxPixels);
  std::shared_ptr<const Picture> shown;
  if (picture) {
    shown = std::make_shared<const Picture>(std::move(*picture));
    decoded.picture = shown;
  } else {
    decoded.picture = fail(picture.error().message);
  }
  done.set_value(std::move(decoded));
  // Kept after it was handed over, so the start it serves never waits for the write. A kept
  // file that cannot be written costs the next start a decode, nothing else.
  if (shown && !kept.empty()) (void)saveDecodedPicture(kept, *shown, source);
}

void PictureAhead::start(const std::filesystem::path& file, FitBox box, const PictureBudget& budget,
                         const std::filesystem::path& kept) {
  decoded_ = {};
  // Stamped before the read starts: a file rewritten while it is read then
  // shows a different stamp when the picture is taken.
  file_ = file;
  stamp_ = stampOf(file);
  if (!stamp_) return;
  std::promise<Decoded> done;
  decoded_ = done.get_future();
  try {
    threads_.emplace_back([file, box, budget, kept, done = std::move(done)]() mutable {
      try {
        decode(file, box, budget, kept, done);
      } catch (...) {
        // Out of memory while decoding: the caller's own attempt says so. After the
        // hand-over (while keeping the picture) the promise is satisfied already.
        try {
          done.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
      }
    });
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
  const Picture& picture = **decoded.picture;
  auto size = decodedSize(*decoded.bytes, box);
  if (!size || size->width != picture.width || size->height != picture.height) return nullptr;
  return std::move(*decoded.picture);
}

}  // namespace ovrenta
