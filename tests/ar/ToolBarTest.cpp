#include <gtest/gtest.h>

#include "ar/ArScreen.h"

namespace ovrenta::test {
namespace {}  // namespace
}  // namespace ovrenta::test
