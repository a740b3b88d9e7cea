#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

namespace media_detail {
// Blocks of picture bytes from this size up are mapped on their own, aligned to and rounded up
// to the 2 MiB of a huge page, and asked to be backed by huge pages where the system allows it:
// a screen-sized picture is then filled after a couple of page faults instead of a thousand. A
// few released blocks are kept for the next picture of their size (the frames of a video).
inline constexpr std::size_t kLargePictureBlock = std::size_t{2} << 20;
void* allocateLargePictureBlock(std::size_t bytes);
void releaseLargePictureBlock(void* block, std::size_t bytes) noexcept;
}  // namespace media_detail

// Makes a block for a picture of `bytes` ready ahead, its memory mapped and written once, and
// keeps it for the next picture of that size (a block kept already of that size is the one made
// ready). Fresh memory can be slow to touch (a virtual machine's: 3 ms for a 1080x1920 frame in
// small pages, at times 20 in huge ones), so a picture taken on the frame loop (a screenshot)
// gets a block prepared off it. Takes as long as that touching does: call it from a worker
// thread.
void prepareLargePictureBlock(std::size_t bytes);

// The allocator of picture bytes: resize() leaves the bytes it adds unset instead of zeroing
// them. Whoever sizes a picture writes each of its bytes (a decoder, a frame read, a copy), so a
// zero fill would write a whole screen's worth of memory twice; a fill wanted says so, with
// assign(count, value).
template <class T>
struct UnsetOnResize : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnsetOnResize<U>;
  };
  UnsetOnResize() = default;
  template <class U>
  UnsetOnResize(const UnsetOnResize<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count >= media_detail::kLargePictureBlock / sizeof(T)) {
      if (count > std::allocator_traits<std::allocator<T>>::max_size(*this)) throw std::bad_alloc();
      return static_cast<T*>(media_detail::allocateLargePictureBlock(count * sizeof(T)));
    }
    return std::allocator<T>::allocate(count);
  }
  void deallocate(T* at, std::size_t count) noexcept {
    if (count >= media_detail::kLargePictureBlock / sizeof(T)) {
      media_detail::releaseLargePictureBlock(at, count * sizeof(T));
      return;
    }
    std::allocator<T>::deallocate(at, count);
  }
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UnsetOnResize&, const UnsetOnResize&) { return true; }
};

// Unoptimised builds (the sanitizers' among them) keep the plain vector: there the standard
// library constructs an allocator's elements one call at a time, which costs more than the fill.
#if defined(__OPTIMIZE__)
using PixelBytes = std::vector<std::uint8_t, UnsetOnResize<std::uint8_t>>;
#else
using PixelBytes = std::vector<std::uint8_t>;
#endif

// A decoded picture: RGBA, 8 bits a channel, rows from top to bottom, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  PixelBytes pixels;
};

// The largest picture we agree to decode or encode. A picture header is outside
// input: without a cap a few bytes could ask for gigabytes.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{256} * 1024 * 1024;

// The box a picture is shown fitted into, keeping its aspect ratio, in screen pixels. A JPEG is
// shrunk while it is decoded, by a half, a quarter or an eighth, as far as it still covers its
// place in the box; a zero side means no box, the picture's own size.
struct FitBox {
  int width = 0;
  int height = 0;
};

// What one picture may cost a caller that loads outside files: the file's
// bytes are checked before it is read, the pixels (from the header) before
// anything is decoded.
struct PictureBudget {
  std::uint64_t maxFileBytes = std::uint64_t{1} << 30;
  std::int64_t maxPixels = kMaxPicturePixels;
};

// JPEG or PNG, told apart by the signature. Anything else, a truncated or
// corrupt file, or a picture over the size caps (or over `maxPixels`) gives an error.
Result<Picture> decodePicture(std::span<const std::uint8_t> bytes, FitBox box = {},
                              std::int64_t maxPixels = kMaxPicturePixels);
// The size decodePicture gives `bytes` for `box`, read from the header alone; an error where the
// header is not one decodePicture takes.
Result<FitBox> decodedSize(std::span<const std::uint8_t> bytes, FitBox box = {});
// Reads a picture file whole, refused over the budget's bytes before it is read; errors name
// the file.
Result<std::vector<std::uint8_t>> readPictureFile(const std::filesystem::path& file,
                                                  const PictureBudget& budget = {});
// Reads and decodes a file; errors name the file.
Result<Picture> loadPicture(const std::filesystem::path& file, FitBox box = {},
                            const PictureBudget& budget = {});

Result<std::vector<std::uint8_t>> encodePng(const Picture& picture);
// Encodes a PNG and writes it whole (a temporary file renamed over `file`, so a reader never
// sees part of it); errors name the file. The folder must exist.
Result<void> savePng(const Picture& picture, const std::filesystem::path& file);
// quality 1 (smallest) to 100 (best).
Result<std::vector<std::uint8_t>> encodeJpeg(const Picture& picture, int quality = 90);

}  // namespace ovrenta
