#include "platform/media/Picture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/PictureCodecs.h"
#include "platform/store/Files.h"

namespace ovrenta {

namespace media_detail {

namespace {

std::size_t wholeHugePages(std::size_t bytes) {
  return (bytes + kLargePictureBlock - 1) / kLargePictureBlock * kLargePictureBlock;
}

// Released blocks kept for the next picture of the same size: frames of a video or a camera
// come one after another at one size, and a kept block has its pages already.
class KeptBlocks {
 public:
  void* take(std::size_t size) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (blocks_[i].size != size) continue;
      void* block = blocks_[i].at;
      bytes_ -= size;
      blocks_[i] = blocks_[--count_];
      return block;
    }
    return nullptr;
  }
  // A block made of a file's pages: never kept, since a picture written into it would copy
  // each of the file's pages first.
  void markFileBacked(void* block) {
    std::lock_guard lock(mutex_);
    fileBacked_.push_back(block);
  }
  // False when the block is not kept: the caller unmaps it.
  bool keep(void* block, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (auto found = std::find(fileBacked_.begin(), fileBacked_.end(), block);
        found != fileBacked_.end()) {
      fileBacked_.erase(found);
      return false;
    }
    if (count_ == kMaxBlocks || bytes_ + size > kMaxBytes) return false;
    blocks_[count_++] = {block, size};
    bytes_ += size;
    return true;
  }

 private:
  // Enough for the frames a few videos decode ahead; never more than a handful of screens.
  static constexpr std::size_t kMaxBlocks = 8;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  struct Block {
    void* at = nullptr;
    std::size_t size = 0;
  };
  std::mutex mutex_;
  std::array<Block, kMaxBlocks> blocks_{};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::vector<void*> fileBacked_;
};

// Never destroyed: a picture released while the program ends still finds it.
KeptBlocks& keptBlocks() {
  static auto* kept = new KeptBlocks;
  return *kept;
}

// A block of `size` bytes (whole huge pages) aligned to a huge page, or null. One huge page more
// than needed is mapped so that an aligned start lies inside; the ends on either side of it go
// back at once.
void* mapAlignedBlock(std::size_t size) {
  void* mapped = mmap(nullptr, size + kLargePictureBlock, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned =
      (start + kLargePictureBlock - 1) / kLargePictureBlock * kLargePictureBlock;
  const std::uintptr_t end = start + size + kLargePictureBlock;
  if (aligned > start) munmap(mapped, aligned - start);
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

// A block the next large allocation on this thread takes instead of a fresh one (a file's pages
// mapped into it by readRawPicture).
thread_local void* adoptedBlock = nullptr;
thread_local std::size_t adoptedSize = 0;

}  // namespace

void* allocateLargePictureBlock(std::size_t bytes) {
  const std::size_t size = wholeHugePages(bytes);
  if (size < bytes || size + kLargePictureBlock < size) throw std::bad_alloc();
  if (adoptedBlock != nullptr && adoptedSize == size) return std::exchange(adoptedBlock, nullptr);
  if (void* kept = keptBlocks().take(size)) return kept;
  void* block = mapAlignedBlock(size);
  if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off or none is free, the block has ordinary pages.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void releaseLargePictureBlock(void* block, std::size_t bytes) noexcept {
  const std::size_t size = wholeHugePages(bytes);
  if (!keptBlocks().keep(block, size)) munmap(block, size);
}

}  // namespace media_detail

void prepareLargePictureBlock(std::size_t bytes) {
  if (bytes < media_detail::kLargePictureBlock) return;
  const std::size_t size = media_detail::wholeHugePages(bytes);
  if (size < bytes) return;
  // A block kept already is taken and touched too: one a picture outgrew before it was filled
  // holds pages that were never written.
  void* block = nullptr;
  try {
    block = media_detail::allocateLargePictureBlock(bytes);
  } catch (const std::bad_alloc&) {
    return;
  }
  // One write a page makes the system give each of them.
  auto* at = static_cast<volatile std::uint8_t*>(block);
  for (std::size_t offset = 0; offset < size; offset += 4096) at[offset] = 0;
  media_detail::releaseLargePictureBlock(block, bytes);
}

namespace media_detail {

Result<void> checkPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  if (width <= 0 || height <= 0) {
    return fail("picture has no pixels (" + std::to_string(width) + "x" + std::to_string(height) +
                ")");
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    return fail("picture is too large (" + std::to_string(width) + "x" + std::to_string(height) +
                ", at most " + std::to_string(kMaxPictureSide) + " a side)");
  }
  if (width * height > maxPixels) {
    return fail("picture is too large (" + std::to_string(width) + "x" + std::to_string(height) +
                ", at most " + std::to_string(maxPixels) + " pixels)");
  }
  return {};
}

Result<void> checkPictureToEncode(const Picture& picture) {
  OVRENTA_TRY(checkPictureSize(picture.width, picture.height));
  const auto expected = static_cast<std::size_t>(picture.width) * picture.height * 4;
  if (picture.pixels.size() != expected) {
    return fail("picture of " + std::to_string(picture.width) + "x" +
                std::to_string(picture.height) + " holds " + std::to_string(picture.pixels.size()) +
                " bytes instead of " + std::to_string(expected));
  }
  return {};
}

}  // namespace media_detail

namespace {

constexpr std::array<std::uint8_t, 3> kJpegSignature{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

Result<Picture> decodePicture(std::span<const std::uint8_t> bytes, FitBox box,
                              std::int64_t maxPixels) {
  if (bytes.empty()) {
    return fail("empty file is not a picture");
  }
  if (startsWith(bytes, kJpegSignature)) {
    return media_detail::decodeJpeg(bytes, box, maxPixels);
  }
  if (startsWith(bytes, kPngSignature)) {
    return media_detail::decodePng(bytes, maxPixels);
  }
  return fail("not a JPEG or PNG picture");
}

Result<FitBox> decodedSize(std::span<const std::uint8_t> bytes, FitBox box) {
  if (startsWith(bytes, kJpegSignature)) return media_detail::decodedJpegSize(bytes, box);
  if (startsWith(bytes, kPngSignature)) return media_detail::decodedPngSize(bytes);
  return fail("not a JPEG or PNG picture");
}

Result<std::vector<std::uint8_t>> readPictureFile(const std::filesystem::path& file,
                                                  const PictureBudget& budget) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    return fail(file.string() + ": cannot open");
  }
  // Read in one go into a buffer of the file's size, not grown and copied as it fills.
  const std::streamoff size = in.tellg();
  if (size < 0) return fail(file.string() + ": cannot read");
  if (static_cast<std::uint64_t>(size) > budget.maxFileBytes) {
    return fail(file.string() + ": picture file of " + std::to_string(size) +
                " bytes is over the limit of " + std::to_string(budget.maxFileBytes));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return fail(file.string() + ": cannot read");
  }
  return bytes;
}

Result<Picture> loadPicture(const std::filesystem::path& file, FitBox box,
                            const PictureBudget& budget) {
  auto bytes = readPictureFile(file, budget);
  if (!bytes) return fail(bytes.error().message);
  auto picture = decodePicture(*bytes, box, budget.maxPixels);
  if (!picture) {
    return fail(file.string() + ": " + picture.error().message);
  }
  return picture;
}

namespace {

#if defined(__OPTIMIZE__)
// Puts the file's pages in place of the picture's bytes; false (the picture untouched) where
// that cannot be done, and the caller reads the bytes instead.
bool mapPixels(int fd, std::uint64_t offset, std::size_t bytes, Picture& picture) {
  using media_detail::kLargePictureBlock;
  if (bytes < kLargePictureBlock) return false;
  const std::size_t size = media_detail::wholeHugePages(bytes);
  void* block = media_detail::mapAlignedBlock(size);
  if (block == nullptr) return false;
  // The rest of the block past the file's bytes stays as it was mapped: the block is released,
  // or kept for another picture, as any other.
  if (mmap(block, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
           static_cast<off_t>(offset)) == MAP_FAILED) {
    munmap(block, size);
    return false;
  }
  media_detail::adoptedBlock = block;
  media_detail::adoptedSize = size;
  try {
    picture.pixels.resize(bytes);
  } catch (...) {
    media_detail::adoptedBlock = nullptr;
    munmap(block, size);
    throw;
  }
  if (media_detail::adoptedBlock == nullptr) {
    media_detail::keptBlocks().markFileBacked(block);
    return true;
  }
  // Allocated some other way: the bytes are read into that instead.
  media_detail::adoptedBlock = nullptr;
  munmap(block, size);
  return false;
}
#endif

}  // namespace

namespace media_detail {

Result<Picture> readRawPicture(int fd, const std::filesystem::path& file, std::uint64_t offset,
                               int width, int height) {
  OVRENTA_TRY(checkPictureSize(width, height, kMaxPicturePixels));
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return fail(file.string() + ": cannot read: " + std::strerror(errno));
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) < offset ||
      static_cast<std::uint64_t>(info.st_size) - offset < bytes) {
    return fail(file.string() + ": holds fewer bytes than a " + std::to_string(width) + "x" +
                std::to_string(height) + " picture");
  }
  Picture picture{width, height, {}};
#if defined(__OPTIMIZE__)
  if (mapPixels(fd, offset, bytes, picture)) return picture;
#endif
  picture.pixels.resize(bytes);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got =
        ::pread(fd, picture.pixels.data() + done, bytes - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(file.string() + ": cannot read: " + std::strerror(errno));
    if (got == 0) return fail(file.string() + ": ended before its picture");
    done += static_cast<std::size_t>(got);
  }
  return picture;
}

}  // namespace media_detail

Result<void> savePng(const Picture& picture, const std::filesystem::path& file) {
  auto png = encodePng(picture);
  if (!png) return fail(file.string() + ": " + png.error().message);
  return files::writeBytesAtomic(file, *png);
}

}  // namespace ovrenta
