#include "app/PictureAhead.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/DecodedPictureFile.h"
#include "support/TempDir.h"
#include "support/TestPicture.h"

namespace ovrenta {
namespace {

using test::patternPicture;

void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct PictureAheadTest : ::testing::Test {
  test::TempDir dir{"picture-ahead"};
  std::filesystem::path file = dir / "promo.jpg";
  void SetUp() override { writeFile(file, encodeJpeg(patternPicture(640, 480)).value()); }
};

// The picture decoded ahead is exactly what the caller's own decode gives, for any box that
// decodes to the same size; a box that would shrink it differently gets nothing.
TEST_F(PictureAheadTest, HandsOverOnlyWhatTheCallersOwnDecodeWouldGive) {
  struct Case {
    FitBox started, taken;
    bool handed;
  } cases[] = {
      {{1080, 1920}, {1080, 1920}, true}, {{1080, 1920}, {500, 400}, true},
      {{1080, 1920}, {320, 240}, false},  {{320, 240}, {300, 200}, true},
      {{320, 240}, {1080, 1920}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.started.width << "x" << c.started.height << " -> "
                                    << c.taken.width << "x" << c.taken.height);
    PictureAhead ahead;
    ahead.start(file, c.started, {});
    auto picture = ahead.take(file, c.taken);
    ASSERT_EQ(picture != nullptr, c.handed);
    if (!picture) continue;
    auto own = loadPicture(file, c.taken).value();
    EXPECT_EQ(picture->width, own.width);
    EXPECT_EQ(picture->height, own.height);
    EXPECT_TRUE(picture->pixels == own.pixels);
    EXPECT_EQ(ahead.take(file, c.taken), nullptr) << "a decode is handed over once";
  }
}

TEST_F(PictureAheadTest, AnotherFileAChangedFileOrAFailedDecodeGetNothing) {
  PictureAhead notStarted;
  EXPECT_EQ(notStarted.take(file, {}), nullptr);

  // Given up when the settings show no promotion.
  PictureAhead dropped;
  dropped.start(file, {}, {});
  dropped.drop();
  EXPECT_EQ(dropped.take(file, {}), nullptr);

  PictureAhead other;
  other.start(file, {}, {});
  EXPECT_EQ(other.take(dir / "other.jpg", {}), nullptr);

  // A new promotion stored under the same name after the decode began.
  PictureAhead changed;
  changed.start(file, {}, {});
  writeFile(file, encodeJpeg(patternPicture(64, 48)).value());
  EXPECT_EQ(changed.take(file, {}), nullptr);

  const auto broken = dir / "broken.jpg";
  writeFile(broken, {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  PictureAhead failed;
  failed.start(broken, {}, {});
  EXPECT_EQ(failed.take(broken, {}), nullptr);

  PictureAhead missing;
  missing.start(dir / "missing.jpg", {}, {});
  EXPECT_EQ(missing.take(dir / "missing.jpg", {}), nullptr);

  // Over the budget: the caller's own load says why.
  PictureAhead tooLarge;
  tooLarge.start(file, {}, PictureBudget{16, kMaxPicturePixels});
  EXPECT_EQ(tooLarge.take(file, {}), nullptr);
}

// With a file to keep it in, the picture decoded on one start is what the next start shows,
// without decoding: it comes from the kept file (whose pixels are changed here to tell them
// apart) as long as the file was kept for the same picture file at the same size.
TEST_F(PictureAheadTest, AKeptPictureIsShownByTheNextStartInsteadOfADecode) {
  const auto kept = dir / "kept.pixels";
  const auto fresh = [&](FitBox box) { return loadPicture(file, box).value(); };
  {
    PictureAhead first;
    first.start(file, {1080, 1920}, {}, kept);
    auto picture = first.take(file, {1080, 1920});
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->pixels == fresh({}).pixels);
  }
  ASSERT_TRUE(std::filesystem::exists(kept)) << "kept once the first start's thread ended";
  const auto source = PictureSource::of(readPictureFile(file).value());
  Picture marked = fresh({});
  marked.pixels[0] ^= 0xFF;
  ASSERT_TRUE(saveDecodedPicture(kept, marked, source));

  auto shown = [&](FitBox started, FitBox taken) {
    PictureAhead ahead;
    ahead.start(file, started, {}, kept);
    auto picture = ahead.take(file, taken);
    return picture ? picture->pixels : PixelBytes{};
  };
  EXPECT_TRUE(shown({1080, 1920}, {1080, 1920}) == marked.pixels);
  EXPECT_TRUE(shown({1080, 1920}, {500, 400}) == marked.pixels) << "the same size";

  // Kept at another size: decoded, and kept anew at this one.
  EXPECT_TRUE(shown({320, 240}, {320, 240}) == fresh({320, 240}).pixels);
  EXPECT_TRUE(loadDecodedPicture(kept, source, {320, 240}).value().pixels ==
              fresh({320, 240}).pixels);
  // Kept for other bytes (a new promotion under the same name): decoded.
  ASSERT_TRUE(saveDecodedPicture(kept, marked, source));
  writeFile(file, encodeJpeg(patternPicture(640, 480), 60).value());
  EXPECT_TRUE(shown({}, {}) == fresh({}).pixels);
  // Over the budget, whatever is kept: nothing, and the caller's own load says why.
  PictureAhead tooLarge;
  tooLarge.start(file, {}, PictureBudget{1u << 30, 640 * 480 - 1}, kept);
  EXPECT_EQ(tooLarge.take(file, {}), nullptr);
}

}  // namespace
}  // namespace ovrenta
