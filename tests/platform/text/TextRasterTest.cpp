/*
 * Draws short strings with one real font and judges the result by geometry, with no stored
 * reference images. The fixture loads the face before a test body runs, and draw() and
 * measureText() then work on that same face. Helpers reduce the returned RGBA bytes to an ink box
 * or to a count of inked row bands. The tests compare those with the box asked for, with the
 * measured extent, or with a second drawing that must match byte for byte.
 */
#include "platform/text/TextRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace ovrenta {
namespace {

// The numbers below hold for this font only: the line height of 1.164 em, the ink size of "Hi" and
// the lack of Han glyphs. Where the file is absent, SetUp() fails the tests instead of skipping
// them.
const std::filesystem::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The ink's bounding box, right and bottom exclusive.
struct Ink {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int pixels = 0;
};

// Rows are packed without padding, four bytes a pixel with alpha last. In a 120x60 picture, pixel
// (119, 59) is at (59 * 120 + 119) * 4 + 3 = 28799, the last byte. The cast comes first so that
// the product is not computed in int.
std::uint8_t alphaAt(const Picture& picture, int x, int y) {
  return picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4 + 3];
}

Ink inkOf(const Picture& picture) {
  // The box starts inside out, so the first inked pixel sets all four sides. A blank picture keeps
  // left at the width and right at 0, which makes the box meaningless: look at pixels before
  // trusting the sides.
  Ink ink{picture.width, picture.height, 0, 0, 0};
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (alphaAt(picture, x, y) > 0) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
        ++ink.pixels;
      }
    }
  }
  return ink;
}

// Runs of rows holding ink, top to bottom: one per line of text when the lines are apart.
int inkBands(const Picture& picture) {
  int bands = 0;
  bool inBand = false;
  for (int y = 0; y < picture.height; ++y) {
    bool any = false;
    for (int x = 0; x < picture.width && !any; ++x) {
      any = alphaAt(picture, x, y) > 0;
    }
    // Only the step from a blank row to an inked one counts. Ink in rows 3 to 5 and again in row 9
    // gives 2.
    bands += any && !inBand ? 1 : 0;
    inBand = any;
  }
  return bands;
}

class TextRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto font = FontFace::load(kDejaVuSans);
    // A fatal failure in SetUp() keeps the test body from running, so the tests can dereference
    // font_ without a check.
    ASSERT_TRUE(font) << font.error().message;
    font_ = *font;
  }

  // A failed drawing is recorded but does not stop the caller, which goes on with an empty
  // picture. A test that expects an error must therefore call rasterizeText() itself.
  Picture draw(std::string_view text, int width, int height, const TextStyle& style) {
    auto picture = rasterizeText(*font_, text, width, height, style);
    EXPECT_TRUE(picture) << picture.error().message;
    return picture ? *picture : Picture{};
  }

  // Fields not set here keep the defaults of TextStyle. Wrapping is on by default, and several
  // tests below depend on that.
  static TextStyle sized(float pixelSize, TextAnchor anchor = TextAnchor::MiddleCenter) {
    TextStyle style;
    style.pixelSize = pixelSize;
    style.anchor = anchor;
    return style;
  }

  std::shared_ptr<FontFace> font_;
};

TEST_F(TextRasterTest, AnchorPlacesTheInkInTheBox) {
  // Used for both axes: Start is the left or the top, End the right or the bottom.
  enum Side { Start, Center, End };
  struct Case {
    TextAnchor anchor;
    Side across;
    Side down;
  };
  const Case cases[] = {
      {TextAnchor::UpperLeft, Start, Start},      {TextAnchor::UpperCenter, Center, Start},
      {TextAnchor::UpperRight, End, Start},       {TextAnchor::MiddleLeft, Start, Center},
      {TextAnchor::MiddleCenter, Center, Center}, {TextAnchor::MiddleRight, End, Center},
      {TextAnchor::LowerLeft, Start, End},        {TextAnchor::LowerCenter, Center, End},
      {TextAnchor::LowerRight, End, End},
  };
  constexpr int kWidth = 240;
  constexpr int kHeight = 120;
  // "Hi" at 40 px: ink about 35 px wide and 29 px tall, from the baseline to the cap height.
  // Side bearings and the ascender above the capitals keep it a few pixels off the edges.
  const auto check = [](Side side, int before, int after, const char* axis, int anchor) {
    switch (side) {
      case Start:
        EXPECT_LE(before, 12) << axis << " anchor " << anchor;
        EXPECT_GT(after, 40) << axis << " anchor " << anchor;
        break;
      case Center:
        // Unequal side bearings, and the space above and below the capitals, keep centred ink from
        // being exactly central.
        EXPECT_LE(std::abs(before - after), 3) << axis << " anchor " << anchor;
        EXPECT_GT(before, 20) << axis << " anchor " << anchor;
        break;
      case End:
        EXPECT_LE(after, 12) << axis << " anchor " << anchor;
        EXPECT_GT(before, 40) << axis << " anchor " << anchor;
        break;
    }
  };
  for (const Case& c : cases) {
    const Picture picture = draw("Hi", kWidth, kHeight, sized(40, c.anchor));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    const Ink ink = inkOf(picture);
    // Fatal, because the sides of a blank picture's box would make the checks after it report
    // nonsense.
    ASSERT_GT(ink.pixels, 100) << static_cast<int>(c.anchor);
    EXPECT_GT(ink.right - ink.left, 25);
    EXPECT_GT(ink.bottom - ink.top, 25);
    // right is exclusive, so the width minus right is the number of blank columns, and 0 means
    // that the last column has ink.
    check(c.across, ink.left, kWidth - ink.right, "across", static_cast<int>(c.anchor));
    check(c.down, ink.top, kHeight - ink.bottom, "down", static_cast<int>(c.anchor));
  }
}

TEST_F(TextRasterTest, EveryPixelHasTheColourAndInkHasItsAlpha) {
  struct Case {
    Color color;
    std::uint8_t red, green, blue;
    std::uint8_t fullAlpha;  // where a stem covers a pixel whole
  };
  // Channels scale by 255 and round: 0.2 gives 51, 0.5 gives 127.5 and so 128, 0.25 gives 63.75
  // and so 64. Colour is not multiplied by alpha: the half transparent case keeps red at 255.
  const Case cases[] = {
      {{0.2f, 0.4f, 0.6f, 1.0f}, 51, 102, 153, 255},
      {{1.0f, 0.0f, 0.5f, 0.5f}, 255, 0, 128, 128},
      {{2.0f, -1.0f, 0.0f, 0.25f}, 255, 0, 0, 64},  // out of range channels are clamped
  };
  for (const Case& c : cases) {
    TextStyle style = sized(40);
    style.color = c.color;
    const Picture picture = draw("Hi", 120, 60, style);
    int partial = 0;
    std::uint8_t highest = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
      // Checked for blank pixels too: they carry the text's colour with an alpha of 0, not black.
      ASSERT_EQ(picture.pixels[i], c.red) << "pixel " << i / 4;
      ASSERT_EQ(picture.pixels[i + 1], c.green) << "pixel " << i / 4;
      ASSERT_EQ(picture.pixels[i + 2], c.blue) << "pixel " << i / 4;
      const std::uint8_t alpha = picture.pixels[i + 3];
      highest = std::max(highest, alpha);
      // Coverage scales the colour's own alpha, so an edge pixel lies strictly between 0 and
      // fullAlpha, and no pixel may exceed fullAlpha.
      partial += alpha > 0 && alpha < c.fullAlpha ? 1 : 0;
    }
    EXPECT_EQ(highest, c.fullAlpha);
    EXPECT_GT(partial, 0) << "edges are antialiased";
    EXPECT_EQ(alphaAt(picture, 0, 0), 0);
    EXPECT_EQ(alphaAt(picture, 119, 59), 0);
  }
}

TEST_F(TextRasterTest, LongLinesWrapAtSpacesToFitTheWidth) {
  // Every word has a tall letter, so each line's ink is one run of rows: an i's dot over short
  // letters would make a line look like two.
  const std::string text = "black bold fonts hold tall letters like these";
  constexpr int kWidth = 300;
  TextStyle style = sized(40, TextAnchor::UpperLeft);

  const TextExtent wrapped = measureText(*font_, text, kWidth, style);
  EXPECT_GE(wrapped.lines, 3);
  EXPECT_LE(wrapped.width, kWidth);
  // A line over half full shows that words are gathered onto a line, not broken off one by one.
  EXPECT_GT(wrapped.width, kWidth / 2);
  // Drawn with the width and style it was measured with, as otherwise the breaks could fall
  // elsewhere. The upper anchor and the 4 spare rows keep the last line inside.
  const Picture picture = draw(text, kWidth, wrapped.height + 4, style);
  EXPECT_EQ(inkBands(picture), wrapped.lines);
  EXPECT_LE(inkOf(picture).right, kWidth);

  style.wrap = false;
  const TextExtent single = measureText(*font_, text, kWidth, style);
  EXPECT_EQ(single.lines, 1);
  EXPECT_GT(single.width, kWidth);
  EXPECT_LT(single.height, wrapped.height);
  const Picture clipped = draw(text, kWidth, wrapped.height + 4, style);
  EXPECT_EQ(inkBands(clipped), 1);
  // Equality means ink in column 299, the last one, since right is one past it.
  EXPECT_EQ(inkOf(clipped).right, kWidth) << "the line runs past the box and is cut there";

  // Unwrapped, the text takes its natural width whatever box it is measured for.
  EXPECT_EQ(measureText(*font_, text, 0, sized(40)).width, single.width);
  EXPECT_EQ(measureText(*font_, text, 0, sized(40)).lines, 1);
}

TEST_F(TextRasterTest, LineBreaksAndWrapCountLines) {
  struct Case {
    const char* text;
    bool wrap;
    int width;  // of the box
    int lines;
    int bands;  // lines with ink
  };
  // A line feed opens a new line even when nothing follows, so "trailing\n" has 2 lines and 1
  // band. Empty text has no line at all, while spaces alone make one line without ink. The
  // carriage return before a line feed adds neither a line nor ink.
  const Case cases[] = {
      {"one\ntwo", true, 400, 2, 2},
      {"one\ntwo", false, 400, 2, 2},
      {"one\n\nthree", true, 400, 3, 2},
      {"trailing\n", true, 400, 2, 1},
      {"\n", true, 400, 2, 0},
      {"windows\r\nline", true, 400, 2, 2},
      {"", true, 400, 0, 0},
      {"   ", true, 400, 1, 0},
      // A word wider than the box stays whole on its own line.
      {"Supercalifragilistic", true, 80, 1, 1},
      {"a Supercalifragilistic b", true, 80, 3, 3},
      {"left          right", true, 160, 2, 2},
  };
  for (const Case& c : cases) {
    TextStyle style = sized(32, TextAnchor::UpperLeft);
    style.wrap = c.wrap;
    const TextExtent extent = measureText(*font_, c.text, c.width, style);
    EXPECT_EQ(extent.lines, c.lines) << c.text;
    // 300 rows hold the tallest case: 3 lines of about 37 px each at size 32.
    const Picture picture = draw(c.text, c.width, 300, style);
    EXPECT_EQ(inkBands(picture), c.bands) << c.text;
  }
}

TEST_F(TextRasterTest, SpacesWhereALineWrapsTakeNoRoom) {
  TextStyle style = sized(32, TextAnchor::UpperRight);
  const int left = measureText(*font_, "left", 0, style).width;
  const int right = measureText(*font_, "right", 0, style).width;
  // Both words would fit side by side, so it is the ten spaces between them that force the break.
  ASSERT_LT(left + right, 160);
  const std::string text = "left          right";
  const TextExtent extent = measureText(*font_, text, 160, style);
  EXPECT_EQ(extent.lines, 2);
  EXPECT_EQ(extent.width, std::max(left, right));
  // Right-aligned, the first line's letters end at the box's edge, not ten spaces before it.
  const Picture picture = draw(text, 160, extent.height, style);
  const int firstLineRows = extent.height / 2;
  // Rows are stored top first, so the first half of the bytes is the upper half of the picture,
  // which is the first of the two equal lines.
  Picture firstLine{
      picture.width,
      firstLineRows,
      {picture.pixels.begin(),
       picture.pixels.begin() + static_cast<long>(picture.width) * firstLineRows * 4}};
  // The 4 px leave room for the blank side bearing of the last letter.
  EXPECT_GE(inkOf(firstLine).right, 160 - 4);
}

TEST_F(TextRasterTest, LinesAreTheFontsLineHeightApartTimesTheSpacing) {
  const TextStyle single = sized(40);
  const int oneLine = measureText(*font_, "A", 0, single).height;
  const int twoLines = measureText(*font_, "A\nA", 0, single).height;
  // DejaVu Sans: ascender 0.928 em, descender 0.236 em, no line gap; line height 1.164 em.
  EXPECT_NEAR(oneLine, 40 * 1.164, 1.5);
  EXPECT_NEAR(twoLines - oneLine, 40 * 1.164, 1.5);

  TextStyle doubled = single;
  doubled.lineSpacing = 2;
  const int spaced = measureText(*font_, "A\nA", 0, doubled).height;
  // Spacing stretches the step between lines, not the first line itself: about 46.6 px for one
  // line, 93.1 for two, and 139.7 for two at double spacing.
  EXPECT_NEAR(spaced - oneLine, 2 * (twoLines - oneLine), 1);

  // Spacing is taken between 0 (lines on top of each other) and 100.
  struct Spacing {
    float given;
    float used;
  };
  // NaN compares false with both bounds, so a plain clamp would not settle it; it must count as
  // the normal spacing of 1. Each odd value is compared with the height that its replacement
  // gives.
  for (const Spacing spacing : {Spacing{-3, 0}, Spacing{1e30f, 100}, Spacing{NAN, 1}}) {
    TextStyle given = single;
    given.lineSpacing = spacing.given;
    TextStyle used = single;
    used.lineSpacing = spacing.used;
    EXPECT_EQ(measureText(*font_, "A\nA", 0, given).height,
              measureText(*font_, "A\nA", 0, used).height)
        << spacing.given;
  }

  // The drawn lines are as far apart as measured.
  const auto bandTops = [&](const TextStyle& style) {
    const Picture picture = draw("A\nA", 60, 200, style);
    std::vector<int> tops;
    bool inBand = false;
    for (int y = 0; y < picture.height; ++y) {
      bool any = false;
      for (int x = 0; x < picture.width; ++x) {
        any = any || alphaAt(picture, x, y) > 0;
      }
      if (any && !inBand) {
        tops.push_back(y);
      }
      inBand = any;
    }
    return tops;
  };
  const std::vector<int> near = bandTops(single);
  const std::vector<int> far = bandTops(doubled);
  ASSERT_EQ(near.size(), 2u);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_NEAR(near[1] - near[0], twoLines - oneLine, 1);
  EXPECT_NEAR(far[1] - far[0], spaced - oneLine, 1);
}

TEST_F(TextRasterTest, KerningPullsPairsTogether) {
  const TextStyle style = sized(40);
  const int pair = measureText(*font_, "AV", 0, style).width;
  const int apart =
      measureText(*font_, "A", 0, style).width + measureText(*font_, "V", 0, style).width;
  EXPECT_LT(pair, apart);
  // A line break ends the pair.
  EXPECT_EQ(
      measureText(*font_, "A\nV", 0, style).width,
      std::max(measureText(*font_, "A", 0, style).width, measureText(*font_, "V", 0, style).width));
}

TEST_F(TextRasterTest, TextLargerThanTheBoxIsClipped) {
  struct Case {
    int width;
    int height;
    TextAnchor anchor;
  };
  const Case cases[] = {
      {10, 10, TextAnchor::MiddleCenter},
      {1, 1, TextAnchor::UpperLeft},
      {30, 12, TextAnchor::LowerRight},
  };
  for (const Case& c : cases) {
    const Picture picture =
        draw("Hello world, far too big", c.width, c.height, sized(80, c.anchor));
    // The picture keeps the size of the box however far the text overruns it.
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
  }
  // Centred, the middle of the text lands in the box: it is cut on every side.
  const Picture middle = draw("HHHHHHHH", 40, 20, sized(80));
  // A quarter of the 800 pixels must have ink, which rules out a picture left blank because the
  // text begins outside it.
  EXPECT_GT(inkOf(middle).pixels, 40 * 20 / 4);
}

// A long page in a box that shows about one line: what shows is what those lines alone draw.
TEST_F(TextRasterTest, APageClippedToItsMiddleDrawsTheMiddleLines) {
  std::string page;
  // 101 entries put number 50 in the exact middle, with 50 on either side. With wrapping on, the
  // H's are a word wider than 200 px and keep a line to themselves, and "line N" goes below them.
  // Each entry thus takes two lines, and the middle of the page is also the middle of the
  // three-entry text.
  for (int line = 0; line <= 100; ++line) {
    page += (line == 0 ? "" : "\n") + std::string(60, 'H') + " line " + std::to_string(line);
  }
  const std::string middle = std::string(60, 'H') + " line 49\n" + std::string(60, 'H') +
                             " line 50\n" + std::string(60, 'H') + " line 51";
  const Picture drawn = draw(page, 200, 60, sized(32));
  // Guards the comparison below, which two blank pictures would pass.
  EXPECT_GT(inkOf(drawn).pixels, 200 * 60 / 10);
  EXPECT_EQ(drawn.pixels, draw(middle, 200, 60, sized(32)).pixels);
}

TEST_F(TextRasterTest, InvalidBytesDrawAsTheReplacementCharacter) {
  const Picture replacement = draw("\xEF\xBF\xBD", 80, 60, sized(40));
  // Fatal for the same reason: if the replacement character drew nothing, blank output for broken
  // bytes would count as a match.
  ASSERT_GT(inkOf(replacement).pixels, 50);
  // The last entry is a four-byte character cut after three bytes, and still draws one
  // replacement, not three.
  for (const char* broken : {"\xFF", "\xC3", "\x80", "\xF0\x9F\x98"}) {
    const Picture picture = draw(broken, 80, 60, sized(40));
    // char may be signed; the mask prints 0xFF as 255 instead of -1.
    EXPECT_EQ(picture.pixels, replacement.pixels) << "byte " << static_cast<int>(broken[0] & 0xFF);
  }
  // Amid text: each broken sequence takes the room of one replacement character.
  EXPECT_EQ(measureText(*font_,
                        "a\xFF"
                        "b\xE2\x82",
                        0, sized(40))
                .width,
            measureText(*font_,
                        "a\xEF\xBF\xBD"
                        "b\xEF\xBF\xBD",
                        0, sized(40))
                .width);
}

TEST_F(TextRasterTest, CharactersTheFontLacksDrawItsMissingGlyph) {
  // DejaVu Sans has no Han characters: both draw the same box, which is not nothing.
  const Picture han = draw("\xE6\xBC\xA2", 80, 60, sized(40));
  const Picture other = draw("\xE5\xAD\x97", 80, 60, sized(40));
  EXPECT_GT(inkOf(han).pixels, 50);
  EXPECT_EQ(han.pixels, other.pixels);
  // A valid character without a glyph must look different from bytes that could not be decoded.
  EXPECT_NE(han.pixels, draw("\xEF\xBF\xBD", 80, 60, sized(40)).pixels);
}

TEST_F(TextRasterTest, ControlCharactersDrawNothing) {
  // A tab is drawn as one space, while the other control characters tested take no room: had they
  // any width, the centred letters would have moved.
  EXPECT_EQ(draw("a\tb", 200, 60, sized(40)).pixels, draw("a b", 200, 60, sized(40)).pixels);
  EXPECT_EQ(draw("a\x01\r\x7F"
                 "b",
                 200, 60, sized(40))
                .pixels,
            draw("ab", 200, 60, sized(40)).pixels);
}

TEST_F(TextRasterTest, BoxesOutsideThePictureLimitsAreErrors) {
  struct Case {
    int width;
    int height;
  };
  const Case cases[] = {
      {0, 10}, {10, 0}, {-5, 10}, {10, -1}, {kMaxPictureSide + 1, 10}, {10, kMaxPictureSide + 1}};
  for (const Case& c : cases) {
    // Called directly because draw() would record the expected error as a failure. A width of 0 is
    // refused here although measureText() accepts it.
    auto picture = rasterizeText(*font_, "Hi", c.width, c.height, sized(20));
    ASSERT_FALSE(picture) << c.width << "x" << c.height;
    EXPECT_EQ(picture.error().message, "text box of " + std::to_string(c.width) + "x" +
                                           std::to_string(c.height) +
                                           " pixels: each side must be 1 to 16384");
  }
}

TEST_F(TextRasterTest, SizesThatCannotBeDrawnLeaveTheBoxClearAndHugeOnesStopAtTheCap) {
  // These sizes are not errors: draw() succeeds and the picture is clear, and the text measures as
  // no lines at all.
  for (const float size : {0.0f, -12.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    const Picture picture = draw("Hi", 50, 50, sized(size));
    EXPECT_EQ(inkOf(picture).pixels, 0) << size;
    EXPECT_EQ(measureText(*font_, "Hi", 50, sized(size)).lines, 0) << size;
  }
  const TextExtent capped = measureText(*font_, "Hi", 0, sized(kMaxTextPixelSize));
  // Line height is 1.164 em in this font, so one line is taller than its pixel size.
  EXPECT_GT(capped.height, kMaxTextPixelSize);
  for (const float size : {1e6f, std::numeric_limits<float>::infinity()}) {
    const TextExtent huge = measureText(*font_, "Hi", 0, sized(size));
    EXPECT_EQ(huge.width, capped.width) << size;
    EXPECT_EQ(huge.height, capped.height) << size;
    EXPECT_GT(inkOf(draw("Hi", 64, 64, sized(size))).pixels, 0) << size;
  }
}

// Glyphs are cached per size: coming back to a size, also after the cache started over, must
// draw exactly what it drew the first time.
TEST_F(TextRasterTest, EachSizeDrawsTheSameAfterOtherSizes) {
  const Picture first = draw("Sizing", 200, 60, sized(20));
  // Seventeen whole sizes are drawn and seventeen half sizes measured in between, which passes
  // many sizes through the cache before 20 is asked for again.
  for (int size = 8; size <= 40; size += 2) {
    draw("Sizing", 200, 60, sized(static_cast<float>(size)));
    measureText(*font_, "Sizing", 200, sized(static_cast<float>(size) + 0.5f));
  }
  EXPECT_EQ(draw("Sizing", 200, 60, sized(20)).pixels, first.pixels);
  // Shows that a picture does depend on its size, so the equality above is not trivial.
  EXPECT_NE(draw("Sizing", 200, 60, sized(22)).pixels, first.pixels);
}

}  // namespace
}  // namespace ovrenta
