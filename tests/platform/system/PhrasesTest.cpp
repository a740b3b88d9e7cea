/*
 * Checks the loading of phrase files, JSON objects that map names to texts, and the lookup in
 * them. One test reads the shipped Spanish and English files; the others mostly write small files
 * to a temporary folder and load those. Looking up an unknown name gives the name back, so a gap
 * stays visible on screen. A file that cannot be read or has the wrong shape makes load fail with
 * a message that begins with its path.
 */
#include "platform/system/Phrases.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

// Every phrase that screens show; both languages must carry all of them.
constexpr std::array kAppPhrases = {
    "Internet",  "NoInternet", "NoInternet2",    "NoInternetdb", "ErrorConexion",
    "Eliminado", "Error",      "NoExisteCodigo", "Loading",      "assets",
};

class PhrasesTest : public ::testing::Test {
 protected:

  // The stream is a temporary, closed at the end of its statement, so the content is on disk
  // before the path is returned. Writing the same name again replaces the old content.
  fs::path write(const std::string& name, const std::string& content) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  test::TempDir dir_{"phrases"};
};

fs::path shippedFile(const char* lang) {
  return fs::path(OVRENTA_SOURCE_DIR) / "assets" / "phrases" / (std::string(lang) + ".json");
}

TEST(ShippedPhrases, EveryLanguageHoldsEveryPhrase) {
  const auto es = Phrases::load(shippedFile("es"));
  const auto en = Phrases::load(shippedFile("en"));
  ASSERT_TRUE(es.has_value()) << es.error().message;
  ASSERT_TRUE(en.has_value()) << en.error().message;
  for (const char* name : kAppPhrases) {
    SCOPED_TRACE(name);
    // has is asked separately because text falls back to the name, so a missing phrase would still
    // pass the check for non-empty text.
    EXPECT_TRUE(es->has(name));
    EXPECT_TRUE(en->has(name));
    EXPECT_FALSE(es->text(name).empty());
    EXPECT_FALSE(en->text(name).empty());
    // A language that copies the other one's text was never translated.
    EXPECT_NE(es->text(name), en->text(name));
  }
}

TEST_F(PhrasesTest, MissingPhraseShowsItsName) {
  const auto phrases = Phrases::load(write("es.json", R"({"Loading": "Cargando…"})"));
  ASSERT_TRUE(phrases.has_value()) << phrases.error().message;
  EXPECT_EQ(phrases->text("Loading"), "Cargando…");
  EXPECT_EQ(phrases->text("NoExisteCodigo"), "NoExisteCodigo");
  EXPECT_FALSE(phrases->has("NoExisteCodigo"));
  // A default-constructed Phrases holds nothing and answers with the names, so it can be used
  // before any file is loaded.
  EXPECT_EQ(Phrases().text("Loading"), "Loading");
}

TEST_F(PhrasesTest, EmptyObjectAndEscapesAreRead) {
  const auto phrases =
      Phrases::load(write("en.json", "{\"a\": \"tab\\there \\u00e9\", \"b\": \"\"}"));
  ASSERT_TRUE(phrases.has_value()) << phrases.error().message;
  EXPECT_EQ(phrases->text("a"), "tab\there é");
  // "b" is present with an empty text and gives "", not its name: the fallback depends on the name
  // being absent, not on the text being empty.
  EXPECT_TRUE(phrases->has("b"));
  EXPECT_EQ(phrases->text("b"), "");
  EXPECT_TRUE(Phrases::load(write("none.json", "{}")).has_value());
}

TEST_F(PhrasesTest, MalformedFileNamesFileAndPlace) {
  struct Case {
    const char* content;
    const char* reason;  // what follows "<file>: "
  };
  const Case cases[] = {
      {"{\n  \"Loading\": \"x\",\n  \"Error\" \"y\"\n}",
       "line 3, column 13: syntax error while parsing object separator - unexpected string "
       "literal; expected ':'"},
      {"{\"Loading\": \"x\",}",
       "line 1, column 17: syntax error while parsing object key - unexpected '}'; expected "
       "string literal"},
      {"",
       "line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"{\"Loading\": \"x\"} {",
       "line 1, column 18: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"{\"Loading\": 3}", "value of \"Loading\" is a number, not a string"},
      {"{\"Loading\": \"x\", \"Error\": {\"text\": \"y\"}}",
       "value of \"Error\" is an object, not a string"},
      {"{\"Loading\": [\"x\"]}", "value of \"Loading\" is an array, not a string"},
      {"{\"Loading\": null}", "value of \"Loading\" is null, not a string"},
      {"{\"Loading\": true}", "value of \"Loading\" is a boolean, not a string"},
      {"[\"Loading\"]", "the file holds an array, not an object of phrases"},
      {"\"Loading\"", "the file holds a string, not an object of phrases"},
      {"{\"Loading\": \"x\", \"Loading\": \"y\"}", "phrase \"Loading\" is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const fs::path file = write("bad.json", c.content);
    const auto phrases = Phrases::load(file);
    ASSERT_FALSE(phrases.has_value());
    EXPECT_EQ(phrases.error().message, file.string() + ": " + c.reason);
  }
}

TEST_F(PhrasesTest, UnreadableFileIsAnError) {
  const fs::path file = dir_ / "missing.json";
  const auto phrases = Phrases::load(file);
  ASSERT_FALSE(phrases.has_value());
  EXPECT_EQ(phrases.error().message, file.string() + ": cannot be read");

  // On Linux a folder can be opened for reading and fails only at the read itself, so load has to
  // notice a failed read as well as a failed open.
  const auto folder = Phrases::load(dir_.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, dir_.path().string() + ": cannot be read");
}

}  // namespace
}  // namespace ovrenta
