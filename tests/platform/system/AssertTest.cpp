#include <gtest/gtest.h>

#include <string>

#include "platform/system/Assert.h"

namespace ovrenta {
namespace {

// The release build (NDEBUG) keeps the check: a broken promise stops the program with the
// message and the condition that failed.
TEST(AssertDeathTest, ABrokenPromiseAbortsWithItsMessageInEveryBuild) {
  int frames = 3;
  EXPECT_DEATH(OVRENTA_ASSERT(frames == 2, "Clock::step: " + std::to_string(frames) + " frames"),
               "Clock::step: 3 frames\n  \\(frames == 2, at .*AssertTest.cpp:[0-9]+\\)");
}

TEST(Assert, AKeptPromiseNeitherStopsNorBuildsItsMessage) {
  int built = 0;
  auto message = [&] {
    ++built;
    return std::string("never shown");
  };
  OVRENTA_ASSERT(built == 0, message());
  EXPECT_EQ(built, 0);
}

}  // namespace
}  // namespace ovrenta
