/*
 * Checks that a shared library is loaded by file name, that an environment variable can name
 * another path for it, and that its entries are found by symbol name. Both tests use the same
 * variable and unset it again, since the environment is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/system/Module.h"

namespace ovrenta {
namespace {

TEST(Module, MissingModuleNamesEveryPlaceTried) {
  ::setenv("OVRENTA_TEST_MODULE", "/nonexistent/libnothing.so", 1);
  auto loaded = loadModule("libnothing.so", "OVRENTA_TEST_MODULE");
  ASSERT_FALSE(loaded);
  const std::string& message = loaded.error().message;
  EXPECT_NE(message.find("libnothing.so cannot be loaded"), std::string::npos) << message;
  EXPECT_NE(message.find("/nonexistent/libnothing.so:"), std::string::npos) << message;
  EXPECT_NE(message.find("../lib/ovrenta/libnothing.so:"), std::string::npos) << message;
  ::unsetenv("OVRENTA_TEST_MODULE");
}

TEST(Module, TheOverrideFindsAModuleAndItsEntry) {
  // The tracker backends' module is built beside the programs.
  std::filesystem::path module =
      std::filesystem::path(OVRENTA_BINARY_DIR) / "bin/libovrenta_trackers.so";
  ASSERT_TRUE(std::filesystem::exists(module)) << module;
  ::setenv("OVRENTA_TEST_MODULE", module.c_str(), 1);
  // No library has this file name, so the load can succeed only through the path in the variable.
  auto loaded = loadModule("libnot-beside-the-test.so", "OVRENTA_TEST_MODULE");
  ::unsetenv("OVRENTA_TEST_MODULE");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_NE(moduleSymbol(*loaded, "ovrenta_trackers_entry"), nullptr);
  EXPECT_EQ(moduleSymbol(*loaded, "no_such_entry"), nullptr);
}

}  // namespace
}  // namespace ovrenta
