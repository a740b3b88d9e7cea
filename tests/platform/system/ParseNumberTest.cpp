/*
 * Checks the conversion of text to numbers in its two forms: the loose one allows blanks around
 * the number and a plus sign, the exact one, used by default, takes the number alone. An empty
 * optional in a table marks text that must be refused, and a value beyond the range of the type is
 * refused, not clamped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/system/ParseNumber.h"

namespace ovrenta {
namespace {

// At most one sign is allowed and a digit must follow. The last text is an Arabic-Indic digit,
// refused because only ASCII digits count.
TEST(ParseNumber, LooseTextAcceptsBlanksAndASignOnly) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"42\n", 42},
               {"  +5\t", 5},
               {"-2147483648", INT32_MIN},
               {"2147483647", INT32_MAX},
               {"2147483648", {}},
               {"-2147483649", {}},
               {"4.2", {}},
               {"42abc", {}},
               {"", {}},
               {" ", {}},
               {"+", {}},
               {"+-5", {}},
               {"1 2", {}},
               {"0x10", {}},
               {"٣", {}}};
  for (const auto& c : cases)
    EXPECT_EQ(parseNumber<int>(c.text, NumberText::Loose), c.value) << '"' << c.text << '"';
}

TEST(ParseNumber, ExactTextIsTheNumberAloneInRangeOfItsType) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> wide;
    std::optional<std::int32_t> narrow;
    // 9007199254740993 is 2^53 + 1: it fits 64 bits, is too large for 32, and as a double rounds
    // to 9007199254740992.
    std::optional<double> real;
  } cases[] = {{"12", 12, 12, 12.0},
               {"-7", -7, -7, -7.0},
               {"9007199254740993", 9007199254740993, {}, 9007199254740992.0},
               {" 12", {}, {}, {}},
               {"12\n", {}, {}, {}},
               {"+12", {}, {}, {}},
               {"12abc", {}, {}, {}},
               {"2.5", {}, {}, 2.5},
               {"1e3", {}, {}, 1000.0},
               {"1e999", {}, {}, {}},
               {"nan", {}, {}, {}},
               {"inf", {}, {}, {}},
               {"", {}, {}, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(parseNumber<std::int64_t>(c.text), c.wide) << '"' << c.text << '"';
    EXPECT_EQ(parseNumber<std::int32_t>(c.text), c.narrow) << '"' << c.text << '"';
    EXPECT_EQ(parseNumber<double>(c.text), c.real) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace ovrenta
