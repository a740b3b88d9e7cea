/*
 * Checks how fault rules are read from JSON, how a rule's path is matched against a request path,
 * and what is said when a rule is refused. Parsing is all or nothing: one bad rule fails the whole
 * text, with a message giving its position and the reason. Reading from a file adds the file's
 * path to that message and treats a missing or blank file as an empty list of rules.
 */
#include "serve/FaultRule.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

TEST(FaultRule, ParsesEveryField) {
  auto rules = parseFaultRules(R"([
    {"path": "/db/ovrenta.db", "status": 500, "body": "oops", "delayMs": 5, "stallMs": 6,
     "cutAfterBytes": 7, "times": 2},
    {"path": "/db/assets/*"},
    {"path": "/db/ovrenta.db", "endless": true, "status": 503, "delayMs": 4}
  ])");
  ASSERT_TRUE(rules) << rules.error().message;
  ASSERT_EQ(rules->size(), 3u);
  const auto& full = (*rules)[0];
  EXPECT_EQ(full.path, "/db/ovrenta.db");
  EXPECT_EQ(full.status, 500);
  EXPECT_EQ(full.body, "oops");
  EXPECT_EQ(full.delayMs, 5);
  EXPECT_EQ(full.stallMs, 6);
  EXPECT_EQ(full.cutAfterBytes, 7);
  EXPECT_EQ(full.times, 2);
  // Left-out fields must stay recognisable as such. Status and body are simply unset, while the
  // two numbers default to -1, because a cut after 0 bytes is a valid request.
  const auto& bare = (*rules)[1];
  EXPECT_FALSE(bare.status);
  EXPECT_FALSE(bare.body);
  EXPECT_EQ(bare.cutAfterBytes, -1);
  EXPECT_EQ(bare.times, -1);
  EXPECT_FALSE(bare.endless);
  EXPECT_FALSE(full.endless);
  EXPECT_TRUE((*rules)[2].endless);
}

TEST(FaultRule, MatchesExactPathsAndPrefixes) {
  struct Case {
    const char* rule;
    const char* path;
    bool matches;
  } cases[] = {
      {"/db/ovrenta.db", "/db/ovrenta.db", true},
      {"/db/ovrenta.db", "/db/ovrenta.db2", false},
      {"/db/ovrenta.db", "/db", false},
      {"/db/assets/*", "/db/assets/1/client.jpg", true},
      {"/db/assets/*", "/db/assets/", true},
      {"/db/assets/*", "/db/assets", false},
      {"*", "/anything", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " against " + c.path);
    EXPECT_EQ(FaultRule{.path = c.rule}.matches(c.path), c.matches);
  }
}

// Rules are counted from 1: in the case with two rules the first is fine and the message names
// rule 2. Unknown keys are refused, so a misspelt field cannot pass silently. 'endless' clashes
// with 'cutAfterBytes' even when that is 0.
TEST(FaultRule, RefusesMalformedRulesWithTheReason) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"[{", "not valid JSON"},
      {R"({"path": "/x"})", "expected an array of rules"},
      {R"([3])", "rule 1: a rule must be an object"},
      {R"([{"path": "/x"}, {"status": 500}])", "rule 2: 'path' is missing"},
      {R"([{"path": ""}])", "rule 1: 'path' must be a non-empty text"},
      {R"([{"path": "/x", "stall": 5}])", "rule 1: unknown key 'stall'"},
      {R"([{"path": "/x", "status": 99}])",
       "rule 1: 'status' must be an HTTP status from 100 to 599"},
      {R"([{"path": "/x", "status": "500"}])",
       "rule 1: 'status' must be an HTTP status from 100 to 599"},
      {R"([{"path": "/x", "delayMs": -1}])", "rule 1: 'delayMs' is out of range: -1"},
      {R"([{"path": "/x", "times": -2}])", "rule 1: 'times' is out of range: -2"},
      {R"([{"path": "/x", "stallMs": 1.5}])", "rule 1: 'stallMs' must be an integer"},
      {R"([{"path": "/x", "body": 7}])", "rule 1: 'body' must be a text"},
      {R"([{"path": "/x", "endless": 1}])", "rule 1: 'endless' must be true or false"},
      {R"([{"path": "/x", "endless": true, "stallMs": 5}])",
       "rule 1: 'endless' goes with neither 'stallMs' nor 'cutAfterBytes'"},
      {R"([{"path": "/x", "cutAfterBytes": 0, "endless": true}])",
       "rule 1: 'endless' goes with neither 'stallMs' nor 'cutAfterBytes'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto rules = parseFaultRules(c.json);
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error().message, c.message);
  }
}

TEST(FaultRule, ReadsRulesFromAFile) {
  test::TempDir temp{"faults"};
  // A missing file is a success with no rules, so callers need not create one to run without
  // faults.
  auto missing = readFaultRules(temp / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // The unnamed stream is closed at the end of the statement, so the text is in the file before it
  // is read back.
  std::ofstream(temp / "blank.json") << "  \n";
  auto blank = readFaultRules(temp / "blank.json");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());

  std::ofstream(temp / "bad.json") << "[1]";
  auto bad = readFaultRules(temp / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            (temp / "bad.json").string() + ": rule 1: a rule must be an object");
}

}  // namespace
}  // namespace ovrenta
