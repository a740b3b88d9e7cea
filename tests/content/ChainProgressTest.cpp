/*
 * Checks the progress label as a mapping from counts to text, then the counter that begin,
 * nextFile and setLength drive.
 */
#include "content/ChainProgress.h"

#include <gtest/gtest.h>

namespace ovrenta {
namespace {

TEST(ChainProgress, ShowsTheFileOfTheChainAndItsBytesWhenTheSizeIsKnown) {
  // A content length of 0 counts as unknown, just like a missing one. Units step by 1024, so 1536
  // reads 1.5 KB while 1000 stays in bytes.
  struct Case {
    int file;
    int length;
    std::uint64_t received;
    std::optional<std::uint64_t> contentLength;
    const char* expected;
  } cases[] = {
      {1, 5, 0, std::nullopt, "1 / 5"},
      {2, 5, 300, 0, "2 / 5"},
      {3, 7, 512, 1000, "3 / 7 - 512 B / 1000 B"},
      {4, 7, 1536, 4096, "4 / 7 - 1.5 KB / 4.0 KB"},
      {7, 7, 3u << 20, 50u << 20, "7 / 7 - 3.0 MB / 50.0 MB"},
      // A list that grew since it was counted, a body longer than announced.
      {6, 5, 2000, 1000, "6 / 6 - 1000 B / 1000 B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChainProgress::text(c.file, c.length, c.received, c.contentLength), c.expected);
  }
}

TEST(ChainProgress, CountsFilesFromTheStartOfEachChain) {
  ChainProgress progress;
  progress.begin(4);
  progress.nextFile();
  progress.nextFile();
  EXPECT_EQ(progress.file(), 2);
  progress.setLength(6);
  EXPECT_EQ(progress.length(), 6);
  // A new chain must drop both the two files counted and the length of 6.
  progress.begin(3);
  EXPECT_EQ(progress.file(), 0);
  EXPECT_EQ(progress.length(), 3);
}

}  // namespace
}  // namespace ovrenta
