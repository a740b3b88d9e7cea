/*
 * Keeps decoded pixels on disk behind a checked header, so that a later load can skip the
 * decoding. Saving checks the picture's size against its byte count, builds a header page and
 * hands page and pixels to one atomic write. Loading goes from cheap checks to costly ones: the
 * header is read and proved first, then its source and size are compared with what the caller asks
 * for, and only then are the pixels fetched.
 */
#include "platform/media/DecodedPictureFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/media/PictureCodecs.h"
#include "platform/store/Files.h"
#include "platform/system/Crc32.h"

namespace ovrenta {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'O', 'V', 'R', 'P', 'I', 'X', 'E', 'L'};
constexpr std::uint32_t kFormatVersion = 1;
// Magic, version, width, height, source CRC, source length.
constexpr std::size_t kFieldsBytes = 36;
// The checksum sits after the 36 bytes it covers, so it never includes itself: 36 + 4 = 40.
constexpr std::size_t kHeaderBytes = kFieldsBytes + 4;

struct Header {
  std::uint32_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureSource source;
};

// Lowest byte first on any machine: 1080 (0x438) in 4 bytes is stored as 38 04 00 00.
void putLittle(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened before its shift; as a plain int it could not be shifted by the 32 to 56
// bits an 8-byte length needs.
std::uint64_t getLittle(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

// The page is padded to 4096 bytes because mmap takes only page-aligned file offsets. The CRC goes
// in last, once the fields it covers are set.
std::vector<std::uint8_t> headerPage(const Header& header) {
  std::vector<std::uint8_t> page(kDecodedPicturePixelsAt, 0);
  std::copy(kMagic.begin(), kMagic.end(), page.begin());
  putLittle(&page[8], header.version, 4);
  putLittle(&page[12], header.width, 4);
  putLittle(&page[16], header.height, 4);
  putLittle(&page[20], header.source.crc, 4);
  putLittle(&page[24], header.source.size, 8);
  putLittle(&page[kFieldsBytes], crc32(std::span(page.data(), kFieldsBytes)), 4);
  return page;
}

Result<Header> readHeader(int fd, const std::filesystem::path& file) {
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  if (got != static_cast<ssize_t>(bytes.size())) return fail(file.string() + ": no header");
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return fail(file.string() + ": not a decoded picture");
  if (getLittle(&bytes[kFieldsBytes], 4) != crc32(std::span(bytes.data(), kFieldsBytes)))
    return fail(file.string() + ": damaged header");
  Header header;
  header.version = static_cast<std::uint32_t>(getLittle(&bytes[8], 4));
  header.width = static_cast<std::uint32_t>(getLittle(&bytes[12], 4));
  header.height = static_cast<std::uint32_t>(getLittle(&bytes[16], 4));
  header.source.crc = static_cast<std::uint32_t>(getLittle(&bytes[20], 4));
  header.source.size = getLittle(&bytes[24], 8);
  // Checked after the CRC, so a damaged version field is reported as damage, not as another
  // format.
  if (header.version != kFormatVersion)
    return fail(file.string() + ": format version " + std::to_string(header.version));
  return header;
}

}  // namespace

PictureSource PictureSource::of(std::span<const std::uint8_t> bytes) {
  return {bytes.size(), crc32(bytes)};
}

Result<void> saveDecodedPicture(const std::filesystem::path& file, const Picture& picture,
                                PictureSource source) {
  // Widened before multiplying, so the product is not computed in int. 1080x1920 gives 8294400
  // bytes.
  const auto expected =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != expected)
    return fail(file.string() + ": the picture's bytes do not match its size");
  const auto header = headerPage({kFormatVersion, static_cast<std::uint32_t>(picture.width),
                                  static_cast<std::uint32_t>(picture.height), source});
  return files::writeBytesAtomic(
      file, {std::span<const std::uint8_t>(header),
             std::span<const std::uint8_t>(picture.pixels.data(), picture.pixels.size())});
}

Result<Picture> loadDecodedPicture(const std::filesystem::path& file, PictureSource source,
                                   FitBox size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(file.string() + ": cannot open: " + std::strerror(errno));
  // Closes the descriptor on every return below; pixels mapped from the file outlive it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto header = readHeader(fd, file);
  OVRENTA_TRY(header);
  if (header->source != source) return fail(file.string() + ": decoded from another picture");
  // An exact match, not a box to fit into. Both sides are compared as 64-bit, so a stored width
  // above the int range cannot wrap into a match.
  if (static_cast<std::int64_t>(header->width) != size.width ||
      static_cast<std::int64_t>(header->height) != size.height) {
    return fail(file.string() + ": decoded at " + std::to_string(header->width) + "x" +
                std::to_string(header->height));
  }
  return media_detail::readRawPicture(fd, file, kDecodedPicturePixelsAt, size.width, size.height);
}

}  // namespace ovrenta
