/*
 * Checks that pictures keep their pixels through encoding, decoding, saving and loading, and that
 * input which cannot be a picture ends in an error. A computed pattern goes through the encoders,
 * and the bytes either go straight back to the decoder or are first cut, damaged or given a false
 * size in their header. PNG layouts that start from raw rows are written with libspng instead.
 * Throughout, pixels are four bytes each, red, green, blue and alpha, row after row. The block
 * tests also depend on what the pixel allocator keeps between allocations, so the byte sizes they
 * use matter.
 */
#include "platform/media/Picture.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each channel its own pattern, so swapped channels, rows or columns show up in a
// comparison. Red runs from 0 to 255 across and green from 0 to 255 down: at width 4 red is 0, 85,
// 170, 255. Blue and alpha wrap within a byte.
Picture makePicture(int width, int height) {
  Picture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* pixel = &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // The divisor is at least 1, so a picture one pixel wide or high does not divide by zero;
      // its only column or row gets 0.
      pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      pixel[2] = static_cast<std::uint8_t>((x + y) * 3);
      pixel[3] = static_cast<std::uint8_t>(255 - (x * 7 + y) % 256);
    }
  }
  return picture;
}

// Does no range check: x and y must lie inside the picture.
std::array<std::uint8_t, 4> pixelAt(const Picture& picture, int x, int y) {
  const auto* p = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Writes a PNG of any colour type with libspng directly, so the decoder sees
// the layouts other tools produce.
struct PngLayout {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t colorType;
  std::uint8_t bitDepth;
  // Samples under 8 bits are packed from the high bit down, so three 1-bit pixels take one byte.
  Bytes rows;  // raw scanlines as stored in the file, no filter bytes
  // Left empty, no palette is written. libspng has room for at most 256 entries.
  std::vector<spng_plte_entry> palette;
  std::optional<spng_trns> transparency;
};

// Sets header, palette and transparency before encoding, since libspng writes those chunks ahead
// of the pixel data. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Bytes writePng(const PngLayout& layout) {
  struct Closer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
  };
  std::unique_ptr<spng_ctx, Closer> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = layout.width;
  header.height = layout.height;
  header.color_type = layout.colorType;
  header.bit_depth = layout.bitDepth;
  EXPECT_EQ(spng_set_ihdr(context.get(), &header), 0);
  if (!layout.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(layout.palette.size());
    std::copy(layout.palette.begin(), layout.palette.end(), plte.entries);
    EXPECT_EQ(spng_set_plte(context.get(), &plte), 0);
  }
  if (layout.transparency) {
    // libspng takes a pointer it may write through, and the layout is const, so it gets a copy.
    auto trns = *layout.transparency;
    EXPECT_EQ(spng_set_trns(context.get(), &trns), 0);
  }
  // SPNG_FMT_PNG says the rows are already in the layout the header describes, so nothing is
  // converted. FINALIZE adds the closing chunk, without which the buffer is not a whole PNG.
  EXPECT_EQ(spng_encode_image(context.get(), layout.rows.data(), layout.rows.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(context.get(), &length, &error));
  EXPECT_NE(buffer, nullptr);
  Bytes bytes(buffer, buffer + length);
  // The buffer from spng_get_png_buffer belongs to the caller and comes from malloc; freeing the
  // context does not free it.
  std::free(buffer);
  return bytes;
}

// The CRC-32 that PNG chunks carry, computed bit by bit with the reflected polynomial.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // 0 minus the low bit is all ones when that bit is set and zero otherwise, so the polynomial
      // is mixed in only for a set bit.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// PNG stores its integers with the highest byte first: 16385, which is 0x4001, becomes 00 00 40
// 01.
void putBigEndian32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A valid PNG whose header claims another size; the header CRC is fixed up so
// that only the size check can refuse it.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
  auto bytes = encodePng(makePicture(4, 4)).value();
  // Signature (8), chunk length (4), "IHDR" (4), then width and height.
  putBigEndian32(&bytes[16], width);
  putBigEndian32(&bytes[20], height);
  // The CRC covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from offset
  // 12, which puts the stored CRC at offset 29. It must be computed after both sizes are in place.
  putBigEndian32(&bytes[29], crc32(&bytes[12], 17));
  return bytes;
}

// A valid JPEG whose frame header claims another size.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  auto bytes = encodeJpeg(makePicture(16, 16)).value();
  // Starts behind the two-byte start-of-image marker and looks for a frame header, FF C0 to FF C2.
  // The bound keeps the writes up to i + 8 inside the data.
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
      // After the marker come two bytes of segment length and one of sample precision, so the
      // sizes start at offset 5, height before width.
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(height);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header in the encoded JPEG";
  return bytes;
}

// Works on its own copy, so the caller can go on using the whole file.
Bytes firstHalf(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// 16-bit samples go to the encoder in the machine's byte order.
Bytes samples16(std::initializer_list<std::uint16_t> values) {
  Bytes bytes(values.size() * 2);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// A string literal passed here ends at its first zero byte, because it becomes a string_view by
// its length as a C string. The GIF sample is therefore seven bytes long.
Bytes text(std::string_view value) {
  return Bytes(value.begin(), value.end());
}

// PNG is lossless, so every byte has to match, alpha included. Width and height differ so that
// mixing them up would be noticed.
TEST(Picture, PngRoundTripIsExact) {
  const auto original = makePicture(37, 23);
  auto encoded = encodePng(original);
  ASSERT_TRUE(encoded) << encoded.error().message;
  auto decoded = decodePicture(*encoded);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 37);
  EXPECT_EQ(decoded->height, 23);
  EXPECT_EQ(decoded->pixels, original.pixels);
}

TEST(Picture, JpegRoundTripIsClose) {
  auto original = makePicture(64, 48);
  for (std::size_t i = 3; i < original.pixels.size(); i += 4) {
    original.pixels[i] = 255;  // JPEG has no alpha
  }
  auto encoded = encodeJpeg(original, 95);
  ASSERT_TRUE(encoded) << encoded.error().message;
  auto decoded = decodePicture(*encoded);
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->width, 64);
  ASSERT_EQ(decoded->height, 48);
  ASSERT_EQ(decoded->pixels.size(), original.pixels.size());
  long difference = 0;
  for (std::size_t i = 0; i < original.pixels.size(); ++i) {
    // Alpha is checked exactly and kept out of the sum; counted in, its zero differences would
    // lower the mean and hide colour errors.
    if (i % 4 == 3) {
      EXPECT_EQ(decoded->pixels[i], 255);
    } else {
      difference += std::abs(int{decoded->pixels[i]} - int{original.pixels[i]});
    }
  }
  // 64 * 48 * 3 is 9216 colour samples, so a mean under 4 allows a total difference of less than
  // 36864.
  const double meanPerChannel = static_cast<double>(difference) / (64 * 48 * 3);
  EXPECT_LT(meanPerChannel, 4.0);
  // A lower quality gives a smaller file of the same picture.
  auto small = encodeJpeg(original, 20);
  ASSERT_TRUE(small);
  EXPECT_LT(small->size(), encoded->size());
}

TEST(Picture, PngLayoutsDecodeToRgba) {
  spng_trns paletteAlpha{};
  // Only the first palette entry gets an alpha value. The second has none in the file and must
  // come out opaque.
  paletteAlpha.n_type3_entries = 1;
  paletteAlpha.type3_alpha[0] = 0;
  spng_trns greyKey{};
  // Pixels of exactly this grey become transparent but keep their colour: 200 decodes to 200, 200,
  // 200 with alpha 0, while 10 stays opaque.
  greyKey.gray = 200;
  struct Case {
    const char* name;
    PngLayout layout;
    // In the 1-bit case the byte 10100000 gives white, black, white, and its last five bits are
    // padding. In the 16-bit case 0x8000 becomes 128.
    std::vector<std::array<std::uint8_t, 4>> expected;  // pixels of the first row
  } cases[] = {
      {"grey 8-bit",
       {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0, 200}, {}, {}},
       {{0, 0, 0, 255}, {200, 200, 200, 255}}},
      {"grey 1-bit",
       {3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b10100000}, {}, {}},
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"grey with colour key",
       {2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {10, 200}, {}, greyKey},
       {{10, 10, 10, 255}, {200, 200, 200, 0}}},
      {"grey and alpha",
       {1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {50, 100}, {}, {}},
       {{50, 50, 50, 100}}},
      {"palette with transparency",
       {2,
        1,
        SPNG_COLOR_TYPE_INDEXED,
        8,
        {0, 1},
        {{255, 0, 0, 255}, {0, 255, 0, 255}},
        paletteAlpha},
       {{255, 0, 0, 0}, {0, 255, 0, 255}}},
      {"rgb 16-bit",
       {1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, samples16({0xFFFF, 0x8000, 0x0000}), {}, {}},
       {{255, 128, 0, 255}}},
      {"rgba 8-bit",
       {1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4}, {}, {}},
       {{1, 2, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodePicture(writePng(c.layout));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, static_cast<int>(c.layout.width));
    EXPECT_EQ(decoded->height, static_cast<int>(c.layout.height));
    for (std::size_t x = 0; x < c.expected.size(); ++x) {
      EXPECT_EQ(pixelAt(*decoded, static_cast<int>(x), 0), c.expected[x]) << "pixel " << x;
    }
  }
}

// A JPEG shrinks while it decodes as far as it still covers its place in the box it is fitted
// into; a PNG, or a box as large as the picture, keeps the picture's own size. decodedSize
// foretells it from the header.
TEST(Picture, DecodingShrinksToTheBoxThePictureIsShownIn) {
  const auto jpeg = encodeJpeg(makePicture(800, 600)).value();
  const auto png = encodePng(makePicture(80, 60)).value();
  struct Case {
    const Bytes* bytes;
    FitBox box;
    // The JPEG sizes expected are the whole, half, quarter and eighth of 800 x 600. A 399 x 1000
    // box shows the picture 399 wide, which half size, 400 x 300, still covers. At 401 x 301 it is
    // 401 wide, one more than half size offers, so it stays whole. A 10 x 10 box gets an eighth
    // and nothing smaller.
    int width, height;
  } cases[] = {
      {&jpeg, {}, 800, 600},           {&jpeg, {400, 300}, 400, 300},
      {&jpeg, {399, 1000}, 400, 300},  {&jpeg, {401, 301}, 800, 600},
      {&jpeg, {1000, 301}, 800, 600},  {&jpeg, {150, 150}, 200, 150},
      {&jpeg, {100, 75}, 100, 75},     {&jpeg, {10, 10}, 100, 75},
      {&jpeg, {2000, 2000}, 800, 600}, {&png, {10, 10}, 80, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.width << "x" << c.box.height);
    auto decoded = decodePicture(*c.bytes, c.box);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    // The header alone tells the same size.
    auto size = decodedSize(*c.bytes, c.box);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
  // Asking for the size alone refuses what decoding refuses: bytes that are no picture, a JPEG
  // that ends before its frame header, and sides over the limit.
  EXPECT_FALSE(decodedSize(text("<html>")));
  EXPECT_FALSE(decodedSize(Bytes(jpeg.begin(), jpeg.begin() + 3)));
  EXPECT_FALSE(decodedSize(jpegClaiming(16385, 8)));
  EXPECT_FALSE(decodedSize(pngClaiming(1, 20000)));
}

// Picture bytes of a huge page or more live in a block of their own, aligned to one; growing
// into one, shrinking out of one and copying keep every byte.
TEST(Picture, LargePixelBlocksKeepTheirBytesAcrossSizes) {
  using Block = std::vector<std::uint8_t, UnsetOnResize<std::uint8_t>>;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  // The product repeats every 256 bytes, so the second term adds one per 4096 bytes: byte 0 holds
  // 0 and byte 4096 holds 1. Pages copied to a neighbouring place are thus noticed.
  auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 131 + (i >> 12)); };
  auto holds = [&](const Block& block, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (block[i] != pattern(i)) return false;
    }
    return true;
  };
  // The next frame of a size has the block the last one released.
  const std::uint8_t* released = nullptr;
  {
    Block frame(kHuge * 7);
    // Kept only to compare addresses; the block is gone when the scope ends, so it must not be
    // read through.
    released = frame.data();
  }
  // Has to ask for the same size as the released block, and stays alive to the end of the test, so
  // the loop below cannot be handed this block.
  Block next(kHuge * 7);
  EXPECT_EQ(next.data(), released);

  // One byte below the 2 MiB limit, the limit itself, one above, and two larger sizes that are not
  // whole multiples of it.
  for (std::size_t size : {kHuge - 1, kHuge, kHuge + 1, kHuge * 7 / 4, kHuge * 2 + 4096}) {
    SCOPED_TRACE(size);
    Block block;
    block.resize(size);
    for (std::size_t i = 0; i < size; ++i) block[i] = pattern(i);
    const bool large = size >= kHuge;
    // Works both ways: from 2 MiB on the address must be a multiple of 2 MiB, and the block one
    // byte smaller must not be.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kHuge == 0, large);

    Block copy = block;
    EXPECT_TRUE(holds(copy, size));
    // For the smallest size this is the step from an ordinary block into a large one: 2 MiB - 1
    // doubles to 4 MiB - 2. Only the first `size` bytes are compared, as the added ones have no
    // set value.
    block.resize(size * 2);
    EXPECT_TRUE(holds(block, size));
    block.resize(kHuge / 4);
    // Making a vector smaller keeps its capacity, so without this call the bytes would never move
    // out of the large block.
    block.shrink_to_fit();
    EXPECT_TRUE(holds(block, kHuge / 4));
    // Checked last, to show that growing and shrinking the original left the copy's memory alone.
    EXPECT_TRUE(holds(copy, size));
  }
  // A picture as large as a screen decodes into such a block.
  const auto jpeg = encodeJpeg(makePicture(720, 1280)).value();
  auto decoded = decodePicture(jpeg);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // 720 x 1280 pixels take 3686400 bytes, more than the 2097152 of a huge page.
  EXPECT_EQ(decoded->pixels.size(), std::size_t{720} * 1280 * 4);
}

// How many of the pages under `bytes` from `at` the system has given memory to.
std::size_t residentPages(const void* at, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounded up, since mincore fills in one byte for every page the range touches, a partly used
  // last page included.
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(at), bytes, resident.data()) != 0) return 0;
  // Only the lowest bit of each byte tells whether the page is resident; the others have no
  // defined meaning.
  return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                [](unsigned char r) { return (r & 1) != 0; }));
}

// A block prepared ahead has its memory already: the picture that takes it is filled without a
// page fault. Without it, a block of a size never used before has none.
TEST(Picture, APreparedBlockComesWithItsMemory) {
  using Block = std::vector<std::uint8_t, UnsetOnResize<std::uint8_t>>;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    // The first size is 8294400 bytes, 2025 pages of 4096. The second is deliberately odd: a block
    // reused from an earlier picture would already have its memory, and the expected count of 0
    // would not hold.
    std::size_t bytes;
    bool prepared;
  } cases[] = {{std::size_t{1080} * 1920 * 4, true}, {std::size_t{1000} * 5000 * 4 + 12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    if (c.prepared) prepareLargePictureBlock(c.bytes);
    Block frame;
    // The resize must not write to the new bytes. Filling them with zeros would bring in every
    // page and make both cases look prepared.
    frame.resize(c.bytes);
    const std::size_t pages = (c.bytes + page - 1) / page;
    EXPECT_EQ(residentPages(frame.data(), c.bytes), c.prepared ? pages : 0);
  }
}

TEST(Picture, BadInputIsAnErrorNeverACrash) {
  const auto png = encodePng(makePicture(40, 30)).value();
  const auto jpeg = encodeJpeg(makePicture(40, 30)).value();
  auto pngBadCrc = png;
  // Flips four bits of the middle byte and leaves the stored checksums alone, so the data no
  // longer agrees with them.
  pngBadCrc[pngBadCrc.size() / 2] ^= 0x55;
  auto jpegNoEnd = jpeg;
  jpegNoEnd.resize(jpegNoEnd.size() - 2);  // drops the end-of-image marker
  struct Case {
    const char* name;
    Bytes bytes;
    // A part of the error, not all of it. A bare signature is expected to be called corrupt, not
    // unknown, so the kind of file is settled by its first bytes alone.
    const char* message;
  } cases[] = {
      {"empty", {}, "empty file is not a picture"},
      {"html error page", text("<html><body>500</body></html>"), "not a JPEG or PNG picture"},
      {"gif", text("GIF89a\x01\x00\x01\x00"), "not a JPEG or PNG picture"},
      {"png signature only", Bytes(png.begin(), png.begin() + 8), "corrupt PNG"},
      {"png cut in half", firstHalf(png), "corrupt PNG"},
      {"png with a damaged byte", pngBadCrc, "corrupt PNG"},
      {"jpeg signature only", Bytes(jpeg.begin(), jpeg.begin() + 3), "corrupt JPEG"},
      {"jpeg cut in half", firstHalf(jpeg), "corrupt JPEG"},
      {"jpeg without its end marker", jpegNoEnd, "corrupt JPEG"},
      {"png too wide", pngClaiming(16385, 1), "too large"},
      {"png too tall", pngClaiming(1, 20000), "too large"},
      {"png with no width", pngClaiming(0, 4), "PNG"},
      {"jpeg too wide", jpegClaiming(16385, 8), "too large"},
      {"jpeg too many pixels", jpegClaiming(16384, 16384 + 1), "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodePicture(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find(c.message), std::string::npos)
        << decoded.error().message;
  }
}

TEST(Picture, EncodersRefuseInconsistentPictures) {
  auto shortPixels = makePicture(4, 4);
  // 4 x 4 pixels need 64 bytes, so dropping one leaves the 63 that the message names.
  shortPixels.pixels.pop_back();
  struct Case {
    const char* name;
    Picture picture;
    // Used by the JPEG encoder only. It is valid in every case, so the refusal has to come from
    // the picture. The picture that is too wide also has no bytes, yet must be reported as too
    // large, so its size is checked before its byte count.
    int quality;
    const char* message;
  } cases[] = {
      {"no pixels", Picture{}, 90, "no pixels"},
      {"pixels missing", shortPixels, 90, "holds 63 bytes instead of 64"},
      {"too wide", Picture{kMaxPictureSide + 1, 1, {}}, 90, "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = encodePng(c.picture);
    ASSERT_FALSE(png);
    EXPECT_NE(png.error().message.find(c.message), std::string::npos) << png.error().message;
    auto jpeg = encodeJpeg(c.picture, c.quality);
    ASSERT_FALSE(jpeg);
    EXPECT_NE(jpeg.error().message.find(c.message), std::string::npos) << jpeg.error().message;
  }
  // The values just outside the accepted range on either side, with a picture that is in order.
  for (int quality : {0, 101}) {
    auto jpeg = encodeJpeg(makePicture(4, 4), quality);
    ASSERT_FALSE(jpeg);
    EXPECT_NE(jpeg.error().message.find("quality"), std::string::npos);
  }
}

TEST(Picture, ABudgetRefusesAPictureBeforeItIsDecoded) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto folder =
      std::filesystem::temp_directory_path() / ("ovrenta-budget-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Headers alone: a decoder that went past them would fail differently.
  const auto bigPng = folder / "big.png";
  const auto bigJpeg = folder / "big.jpg";
  const auto small = folder / "small.png";
  for (const auto& [file, bytes] :
       {std::pair{bigPng, pngClaiming(4000, 3000)}, std::pair{bigJpeg, jpegClaiming(4000, 3000)},
        std::pair{small, encodePng(makePicture(40, 30)).value()}}) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its size is taken below.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Measured, because the encoded length depends on the compressor.
  const auto smallBytes = std::filesystem::file_size(small);
  struct Case {
    std::filesystem::path file;
    // Both limits are inclusive: the small picture loads with exactly its own file size and its 40
    // * 30 = 1200 pixels, and is refused with one byte less. The large ones get a generous byte
    // limit, so that the pixel count decides: 4000 * 3000 is 12000000, one more than the first
    // budget allows.
    PictureBudget budget;
    const char* message;  // empty: loads
  } cases[] = {
      {bigPng, {.maxFileBytes = 1u << 20, .maxPixels = 4000 * 3000 - 1}, "at most 11999999 pixels"},
      {bigJpeg, {.maxFileBytes = 1u << 20, .maxPixels = 1000 * 1000}, "at most 1000000 pixels"},
      {small, {.maxFileBytes = smallBytes - 1, .maxPixels = 1 << 20}, "over the limit of"},
      {small, {.maxFileBytes = smallBytes, .maxPixels = 40 * 30}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + " " + std::to_string(c.budget.maxPixels));
    auto loaded = loadPicture(c.file, {}, c.budget);
    if (*c.message == '\0') {
      EXPECT_TRUE(loaded) << loaded.error().message;
      continue;
    }
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find(c.message), std::string::npos) << loaded.error().message;
  }
  std::filesystem::remove_all(folder);
}

TEST(Picture, SavePngAndLoadPictureNameTheFile) {
  test::TempDir folder{"media"};
  const auto good = folder / "good.png";
  const auto bad = folder / "bad.jpg";
  const auto missing = folder / "missing.png";
  ASSERT_TRUE(savePng(makePicture(5, 3), good));
  std::ofstream(bad, std::ios::binary) << "not a picture";
  // Nothing is left but the file itself, and errors name the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
  for (const auto& [picture, file, message] :
       {std::tuple{makePicture(2, 2), folder / "no-folder/x.png", "no-folder/x.png"},
        std::tuple{Picture{3, 3, {}}, folder / "broken.png", "broken.png: "}}) {
    auto saved = savePng(picture, file);
    ASSERT_FALSE(saved) << file;
    EXPECT_NE(saved.error().message.find(message), std::string::npos) << saved.error().message;
    // A refused save must leave nothing under the target name, whether the folder is missing or
    // the picture has no pixels for its size.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  auto loaded = loadPicture(good);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->width, 5);
  EXPECT_EQ(loaded->height, 3);
  EXPECT_EQ(loaded->pixels, makePicture(5, 3).pixels);

  for (const auto& [file, message] :
       {std::pair{bad, "not a JPEG or PNG"}, std::pair{missing, "cannot open"}}) {
    auto result = loadPicture(file);
    ASSERT_FALSE(result);
    // rfind with position 0 only matches at the very start, so this asks for a message that begins
    // with the file's path and a colon.
    EXPECT_EQ(result.error().message.rfind(file.string() + ": ", 0), 0u) << result.error().message;
    EXPECT_NE(result.error().message.find(message), std::string::npos) << result.error().message;
  }
}

}  // namespace
}  // namespace ovrenta
