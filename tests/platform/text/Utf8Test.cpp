/*
 * Decodes a table of byte strings and fixes how many U+FFFD broken input yields: one for a cut-off
 * but so far valid sequence, one per byte where no valid sequence can start that way.
 */
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrenta {
namespace {

TEST(Utf8Test, DecodesWellFormedTextAndReplacesEachBrokenSequenceOnce) {
  struct Case {
    const char* name;
    // Not a plain pointer, as the entry with a nul needs its explicit length of 3.
    std::string utf8;
    std::u32string expected;
  };
  // F0 9F 98 is a valid beginning and gives one replacement; E0 80 AF fails at its second byte and
  // gives three.
  const Case cases[] = {
      {"ascii", "Hi!", U"Hi!"},
      {"two to four bytes", "\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00F1\u20AC\U0001F600"},
      {"edges of the ranges", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       U"\u007F\u0080\uFFFF\U0010FFFF"},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       U"a\uFFFD\uFFFDb"},
      {"bytes never in UTF-8", "\xC0\xC1\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"sequence cut by an ascii byte",
       "\xE2\x82"
       "A",
       U"\uFFFDA"},
      {"sequence cut by the end", "ok\xF0\x9F\x98", U"ok\uFFFD"},
      {"sequence cut by a new lead", "\xC3\xC3\xB1", U"\uFFFD\u00F1"},
      {"overlong slash", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"nul kept", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeUtf8(c.utf8), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ovrenta
