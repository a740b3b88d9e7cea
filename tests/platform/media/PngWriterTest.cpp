#include "platform/media/PngWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/Picture.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

Picture shade(std::uint8_t value) {
  Picture p{4, 3, {}};
  for (int i = 0; i < p.width * p.height; ++i)
    p.pixels.insert(p.pixels.end(), {value, static_cast<std::uint8_t>(i), 9, 255});
  return p;
}

// Jobs still queued when the app quits are written, each whole and with the picture it was
// given; a job that cannot be written reports its own line and holds up none of the others.
TEST(PngWriter, WritesEveryJobGivenEvenWhenDestroyedAtOnce) {
  test::TempDir dir("png-writer");
  std::vector<std::string> failures;
  {
    PngWriter writer;
    for (std::uint8_t i = 0; i < 3; ++i)
      writer.write(shade(i), {dir / ("shot" + std::to_string(i) + ".png")}, "shot");
    writer.write(shade(7), {dir / "missing/x.png", dir / "twice.png"}, "lost");
    writer.write(shade(8), {dir / "last.png"}, "last");
    writer.finish();
    failures = writer.takeFailures();
    writer.write(shade(9), {dir / "at-quit.png"}, "quit");
  }
  struct Case {
    const char* name;
    std::uint8_t value;
  } cases[] = {{"shot0.png", 0}, {"shot1.png", 1}, {"shot2.png", 2},
               {"twice.png", 7}, {"last.png", 8},  {"at-quit.png", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = loadPicture(dir / c.name);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->pixels, shade(c.value).pixels);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("lost: ")) << failures[0];
}

}  // namespace
}  // namespace ovrenta
