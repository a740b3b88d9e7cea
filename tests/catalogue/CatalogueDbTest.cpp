/*
 * Checks the catalogue reader against real SQLite files. A test writes a small database with make,
 * gets a reader on the same path and log from db, and compares the rows, the logged lines and the
 * descriptors left open. Three rules run through the tests: values come back as text, a failed
 * statement gives an error and one logged line, and a call closes the file again unless keepOpen
 * was used. The last rule matters because a download replaces the file under a living reader, and
 * the teardown checks it after each test.
 */
#include "catalogue/CatalogueDb.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/store/SqliteDatabase.h"
#include "platform/system/Log.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;
using Row = CatalogueDb::Row;
template <typename T>
using Rows = std::vector<T>;

// The tables the viewer reads, in the column order the publisher writes.
// Publicidad's picture is at position 2 and its code at position 5.
constexpr const char* kSchema = R"(
  CREATE TABLE Version (number INTEGER);
  CREATE TABLE Empresa (id INTEGER PRIMARY KEY, nombre TEXT, codigo TEXT, deleted INTEGER);
  CREATE TABLE Campana (id INTEGER PRIMARY KEY, idEmpresa INTEGER, nombre TEXT, codigo TEXT,
                        deleted INTEGER, version INTEGER, urlTarget TEXT);
  CREATE TABLE Target (id INTEGER PRIMARY KEY, idcampana INTEGER, nombre TEXT, tipo TEXT,
                       asset TEXT, transparente TEXT);
  CREATE TABLE Extras (id INTEGER PRIMARY KEY, TargetID INTEGER, CampaignID INTEGER, Tipo TEXT,
                       Asset TEXT, Propiedad TEXT);
  CREATE TABLE Publicidad (id INTEGER PRIMARY KEY, titulo TEXT, imagen TEXT, alta TEXT,
                           autor TEXT, codigo TEXT, activo INTEGER, vencimiento_ini TEXT,
                           vencimiento_fin TEXT);
)";

// One path serves a whole test, so a test with a table of cases rewrites the same file from case
// to case. The file must therefore be closed again by the time the next case begins.
class CatalogueDbTest : public ::testing::Test {
 public:  // the case tables below prepare files through a fixture reference
  void SetUp() override {
    file_ = dir_ / "ovrenta.db";
    // A silenced log still records its lines, and the tests read them back through lines().
    log_.silence();
  }

  void TearDown() override {
    // Whatever a test ran, nothing may keep the catalogue open afterwards.
    EXPECT_EQ(descriptorsOn(file_), 0) << "a descriptor on " << file_ << " is still open";
  }

  // A fresh catalogue file with `sql` run on it; kSchema unless told otherwise.
  void make(const std::string& rows, const std::string& schema = kSchema) {
    std::error_code ec;
    // CREATE TABLE would fail on tables left by the previous case. That there is no file yet, as
    // on a test's first call, is fine.
    fs::remove(file_, ec);
    // The connection belongs to this call and is gone when it returns, so it does not add to the
    // descriptors counted later.
    auto database = SqliteDatabase::open(file_, OpenMode::Create);
    // An ASSERT in a helper leaves only the helper. The test is marked as failed, but its body
    // carries on after make.
    ASSERT_TRUE(database.has_value()) << database.error().message;
    // The schema runs before the rows. Cases whose schema text already inserts its rows pass an
    // empty string for them.
    auto created = database->exec(schema + rows);
    ASSERT_TRUE(created.has_value()) << created.error().message;
  }

  // Open descriptors of this process on `file`, deleted or not.
  static int descriptorsOn(const fs::path& file) {
    // The links under /proc/self/fd hold absolute paths, so the file's path has to be made
    // absolute and normalised before the two can be compared.
    const std::string target = fs::absolute(file).lexically_normal().string();
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
      std::error_code linkError;
      const std::string link = fs::read_symlink(entry.path(), linkError).string();
      // A prefix match, because Linux adds " (deleted)" to the link of a removed file that is
      // still open. It also counts files SQLite puts beside the database under a longer name, such
      // as a journal. An entry whose link cannot be read is skipped.
      if (!linkError && link.starts_with(target)) ++count;
    }
    return count;
  }

  CatalogueDb db() { return CatalogueDb(file_, log_); }

  test::TempDir dir_{"catalogue"};
  fs::path file_;
  Log log_;
};

TEST_F(CatalogueDbTest, VersionRowsReadTheFirstColumn) {
  struct Case {
    const char* name;
    std::string schema;
    std::vector<std::string> rows;
    // The value of the column called number, wherever it stands in the table. Nothing means there
    // is no row, while an empty string means the row holds NULL, so the two must stay apart.
    std::optional<std::string> number;
  };
  const Case cases[] = {
      {"one row",
       "CREATE TABLE Version (number INTEGER); INSERT INTO Version VALUES (7);",
       {"7"},
       "7"},
      {"text with a leading zero stays as stored",
       "CREATE TABLE Version (number TEXT); INSERT INTO Version VALUES ('07');",
       {"07"},
       "07"},
      {"only the first row",
       "CREATE TABLE Version (number INTEGER); INSERT INTO Version VALUES (7), (8);",
       {"7"},
       "7"},
      {"empty table", "CREATE TABLE Version (number INTEGER);", {}, std::nullopt},
      // The version-row read takes the first column whatever its name, so a
      // table that puts the number second compares the wrong value.
      {"number not first",
       "CREATE TABLE Version (label TEXT, number INTEGER); INSERT INTO Version VALUES ('beta', 7);",
       {"beta"},
       "7"},
      {"NULL reads as empty",
       "CREATE TABLE Version (number INTEGER); INSERT INTO Version VALUES (NULL);",
       {""},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make("", c.schema);
    CatalogueDb catalogue = db();
    const auto rows = catalogue.versionRows();
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    EXPECT_EQ(*rows, c.rows);
    const auto number = catalogue.versionNumber();
    ASSERT_TRUE(number.has_value()) << number.error().message;
    EXPECT_EQ(*number, c.number);
  }
  // An empty table and a NULL are ordinary answers, so they leave no line in the log.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CatalogueDbTest, DeletedClientsAndCampaigns) {
  make(R"(
    INSERT INTO Empresa VALUES (1, 'Live', 'live', 0), (2, 'Gone', 'gone', 1),
                               (3, 'Also gone', 'also', 1);
    INSERT INTO Campana VALUES
      (10, 1, 'Withdrawn of live', 'c10', 1, 1, ''),
      (11, 1, 'Running', 'c11', 0, 1, ''),
      (20, 2, 'Withdrawn of withdrawn', 'c20', 1, 1, ''),
      (21, 2, 'Running of withdrawn', 'c21', 0, 1, ''),
      (12, 1, 'Another withdrawn', 'c12', 1, 1, ''),
      (40, 4, 'Withdrawn of nobody', 'c40', 1, 1, '');
  )");
  CatalogueDb catalogue = db();
  const auto clients = catalogue.deletedClients();
  ASSERT_TRUE(clients.has_value()) << clients.error().message;
  EXPECT_EQ(*clients, (std::vector<std::string>{"2", "3"}));

  // A withdrawn client's campaigns leave with the client, and a campaign
  // whose client is not in the catalogue is not joined at all.
  const auto campaigns = catalogue.deletedCampaigns();
  ASSERT_TRUE(campaigns.has_value()) << campaigns.error().message;
  // Each pair is the client's id, then the campaign's. Of the withdrawn campaigns 10, 20, 12 and
  // 40, two remain: 20 belongs to client 2, which is withdrawn itself, and 40 names client 4,
  // which has no row.
  EXPECT_EQ(*campaigns, (Rows<CatalogueDb::DeletedCampaign>{{"1", "10"}, {"1", "12"}}));
}

TEST_F(CatalogueDbTest, CodeLookupMatchesCaseButNotAccentsOrBlanks) {
  struct Case {
    const char* stored;
    int deleted;
    const char* code;  // as the caller passes it: trimmed and lower-cased
    bool found;
  };
  const Case cases[] = {
      {"abc12", 0, "abc12", true},
      {"ABC12", 0, "abc12", true},
      {"Abc12", 0, "abc12", true},
      {"ábc12", 0, "abc12", false},
      {"abc 12", 0, "abc12", false},
      {"abc 12", 0, "abc 12", true},
      {" abc12", 0, "abc12", false},
      // SQLite lower-cases ASCII letters only.
      {"ÁBC12", 0, "ábc12", false},
      {"ábc12", 0, "ábc12", true},
      {"", 0, "", true},
      {"abc12", 1, "abc12", false},
      // An equality, not a pattern, and the code is bound, not spliced.
      {"abc12", 0, "abc_2", false},
      {"abc12", 0, "x' or '1'='1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored '") + c.stored + "', code '" + c.code + "'");
    const std::string deleted = std::to_string(c.deleted);
    // Plain quoting is enough because no stored value in the table contains a quote. The one text
    // that does is a code, and codes go through the reader.
    const std::string stored = std::string("'") + c.stored + "'";
    // The same code and flag go into a client and a campaign, so one case covers both lookups. The
    // campaign names client 6, which does not exist: the campaign lookup matches without needing
    // its client.
    make("INSERT INTO Empresa VALUES (5, 'Ana', " + stored + ", " + deleted + ");" +
         "INSERT INTO Campana VALUES (50, 6, 'Verano', " + stored + ", " + deleted + ", 1, '');");
    CatalogueDb catalogue = db();
    const auto client = catalogue.clientByCode(c.code);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    const auto campaign = catalogue.campaignByCode(c.code);
    ASSERT_TRUE(campaign.has_value()) << campaign.error().message;
    if (c.found) {
      EXPECT_EQ(*client, (CatalogueDb::ClientMatch{"5", "Ana"}));
      EXPECT_EQ(*campaign, (CatalogueDb::CampaignMatch{"50", "6"}));
    } else {
      // A code that matches nothing is a successful call with an empty result, not an error; the
      // ASSERTs above have already checked that both calls succeeded.
      EXPECT_EQ(*client, std::nullopt);
      EXPECT_EQ(*campaign, std::nullopt);
    }
  }
}

TEST_F(CatalogueDbTest, CodeLookupGivesTheFirstLiveRow) {
  make(R"(
    INSERT INTO Empresa VALUES (3, 'Withdrawn', 'dup', 1), (4, 'First', 'DUP', 0),
                               (5, 'Second', 'dup', 0);
    INSERT INTO Campana VALUES (30, 9, 'Withdrawn', 'dup', 1, 1, ''), (31, 8, 'First', 'Dup', 0, 1, ''),
                               (32, 7, 'Second', 'dup', 0, 1, '');
  )");
  CatalogueDb catalogue = db();
  // Row 3 comes first but is withdrawn, and row 5 matches too but comes after row 4. Campaigns 30,
  // 31 and 32 repeat the pattern, so 31 wins.
  EXPECT_EQ(catalogue.clientByCode("dup").value(), (CatalogueDb::ClientMatch{"4", "First"}));
  EXPECT_EQ(catalogue.campaignByCode("dup").value(), (CatalogueDb::CampaignMatch{"31", "8"}));
}

TEST_F(CatalogueDbTest, PromotionIsCurrentFromStartToEndDayInclusive) {
  struct Case {
    const char* name;
    const char* start;  // SQL expressions, evaluated when the row is written
    const char* end;
    int active;
    // Rows that are current by their dates alone; activo plays no part in the count.
    std::int32_t count;
    bool shown;
  };
  // Dates are written relative to SQLite's own current date, which is in UTC, so the cases do not
  // age. Only the day counts: the case with a time of day starts at 23:59:59 and ends at 00:00:00
  // of the same day, which would be an empty span if times were compared, yet it is current. A
  // missing date at either end keeps a row out, and so does a start that is empty or not a date.
  const Case cases[] = {
      {"ends today", "date('now', '-10 days')", "date('now')", 1, 1, true},
      {"starts today", "date('now')", "date('now', '+5 days')", 1, 1, true},
      {"today only", "date('now')", "date('now')", 1, 1, true},
      {"starts tomorrow", "date('now', '+1 day')", "date('now', '+5 days')", 1, 0, false},
      {"ended yesterday", "date('now', '-5 days')", "date('now', '-1 day')", 1, 0, false},
      {"no start date", "NULL", "date('now', '+5 days')", 1, 0, false},
      {"no end date", "date('now', '-5 days')", "NULL", 1, 0, false},
      {"empty start date", "''", "date('now', '+5 days')", 1, 0, false},
      {"not a date", "'soon'", "date('now', '+5 days')", 1, 0, false},
      {"date with a time of day", "date('now') || ' 23:59:59'", "date('now') || ' 00:00:00'", 1, 1,
       true},
      // Counted, so the active query runs, but never shown.
      {"current but inactive", "date('now', '-1 day')", "date('now', '+1 day')", 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(std::string(
             "INSERT INTO Publicidad VALUES (1, 'Summer', 'promo.jpg', 'x', 'y', 'abc12', ") +
         std::to_string(c.active) + ", " + c.start + ", " + c.end + ");");
    const auto check = db().promotions();
    ASSERT_TRUE(check.has_value()) << check.error().message;
    EXPECT_EQ(check->currentCount, c.count);
    ASSERT_EQ(check->active.has_value(), c.shown);
    if (c.shown) {
      const Row& row = *check->active;
      // The row carries the table's nine columns in table order, and readers pick values by
      // position. A column added or moved in the schema would shift the positions checked here.
      ASSERT_EQ(row.size(), 9u);
      EXPECT_EQ(row[2], "promo.jpg");
      EXPECT_EQ(row[5], "abc12");
    }
  }
}

TEST_F(CatalogueDbTest, PromotionShownIsTheFirstCurrentActiveRow) {
  make(R"(
    INSERT INTO Publicidad VALUES
      (1, 'Old', 'old.jpg', '', '', 'old', 1, date('now', '-9 days'), date('now', '-2 days')),
      (2, 'Paused', 'paused.jpg', '', '', 'paused', 0, date('now', '-1 day'), date('now', '+1 day')),
      (3, 'First', 'first.jpg', '', '', 'first', 1, date('now', '-1 day'), date('now', '+1 day')),
      (4, 'Second', 'second.jpg', '', '', 'second', 1, date('now'), date('now'));
  )");
  const auto check = db().promotions();
  ASSERT_TRUE(check.has_value()) << check.error().message;
  // Rows 2, 3 and 4 are current by date; row 1 ended two days ago. The row shown skips 2, which is
  // inactive, and takes 3 because it comes before 4.
  EXPECT_EQ(check->currentCount, 3);
  ASSERT_TRUE(check->active.has_value());
  EXPECT_EQ(check->active->at(2), "first.jpg");
  EXPECT_EQ(check->active->at(5), "first");
}

TEST_F(CatalogueDbTest, CampaignStatementsBindTheirIds) {
  make(R"(
    INSERT INTO Campana VALUES
      (10, 1, 'Verano', 'v', 0, 3, 'https://example.com/verano'),
      (11, 1, 'Retirada', 'r', 1, 1, 'https://example.com/r'),
      (12, 1, 'Invierno', 'i', 0, NULL, NULL),
      (20, 2, 'Otra', 'o', 0, 1, '');
    INSERT INTO Target VALUES (1, 10, 'poster', 'image', 'poster.jpg', '0'),
                              (2, 10, 'caja', 'model', 'caja', 0),
                              (3, 20, 'otro', 'video', 'otro.mp4', '1');
    INSERT INTO Extras VALUES (100, 1, 10, 'Link', 'web.png', 'https://example.com/'),
                              (101, 2, 10, 'video', 'pieza.mp4', '1'),
                              (102, 3, 20, 'video', 'otro.mp4', '0');
  )");
  CatalogueDb catalogue = db();
  using Campaigns = Rows<CatalogueDb::ClientCampaign>;
  // Campaign 11 is left out as withdrawn and 20 as another client's. A client without campaigns
  // gets an empty list, not an error.
  EXPECT_EQ(catalogue.clientCampaigns(1).value(),
            (Campaigns{{"10", "Verano"}, {"12", "Invierno"}}));
  EXPECT_EQ(catalogue.clientCampaigns(3).value(), Campaigns{});

  // Three outcomes to keep apart: a stored address, an empty string where the campaign exists but
  // holds NULL, and nothing where there is no such campaign. The version below follows the same
  // rule.
  EXPECT_EQ(catalogue.campaignTargetAddress(10).value(), "https://example.com/verano");
  EXPECT_EQ(catalogue.campaignTargetAddress(12).value(), "");
  EXPECT_EQ(catalogue.campaignTargetAddress(99).value(), std::nullopt);
  EXPECT_EQ(catalogue.campaignVersion(10).value(), "3");
  EXPECT_EQ(catalogue.campaignVersion(12).value(), "");
  EXPECT_EQ(catalogue.campaignVersion(99).value(), std::nullopt);

  using Targets = Rows<CatalogueDb::CampaignTarget>;
  EXPECT_EQ(catalogue.campaignTargets(10).value(),
            (Targets{{"1", "image", "poster.jpg"}, {"2", "model", "caja"}}));
  EXPECT_EQ(catalogue.campaignTargets(99).value(), Targets{});
  // Links are extras too here; the campaign screen fetches their pictures.
  using Extras = Rows<CatalogueDb::CampaignExtra>;
  // The fields are the extra's id, its target's id, the asset, the property and the campaign's id,
  // which is not the column order of the table.
  EXPECT_EQ(catalogue.campaignExtras(10).value(),
            (Extras{{"100", "1", "web.png", "https://example.com/", "10"},
                    {"101", "2", "pieza.mp4", "1", "10"}}));
  EXPECT_EQ(catalogue.campaignExtras(99).value(), Extras{});
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CatalogueDbTest, TargetContentMatchesTheNameAnywhereWithWildcards) {
  make(R"(
    INSERT INTO Target VALUES (1, 10, 'poster', 'image', 'poster.jpg', '0'),
                              (2, 10, 'poster_big', 'video', 'big.mp4', '1'),
                              (3, 10, 'Poster2', 'model', 'modelo', 0),
                              (4, 10, 'postXr', 'image', 'x.jpg', '0'),
                              (5, 10, '100%real', 'image', 'real.jpg', NULL),
                              (6, 10, 'otro', 'image', 'otro.jpg', '0'),
                              (7, 11, 'poster', 'image', 'elsewhere.jpg', '0');
  )");
  struct Case {
    const char* name;
    std::vector<std::string> ids;
  };
  // The ids are expected in row order. Row 7 is named poster too but belongs to campaign 11, so no
  // case lists it, not even the patterns that match any name. The last name is bound as plain text
  // and matches nothing.
  const Case cases[] = {
      {"poster", {"1", "2", "3"}},  // anywhere in nombre, either case
      {"POSTER", {"1", "2", "3"}},
      {"big", {"2"}},
      {"post_r", {"1", "2", "3", "4"}},  // "_" matches any one character
      {"0%r", {"5"}},                    // "%" matches any run
      {"%", {"1", "2", "3", "4", "5", "6"}},
      {"", {"1", "2", "3", "4", "5", "6"}},
      {"missing", {}},
      {"' OR 1=1 --", {}},
  };
  CatalogueDb catalogue = db();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = catalogue.targetContent(10, c.name);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<std::string> ids;
    for (const auto& row : *rows) ids.push_back(row.id);
    EXPECT_EQ(ids, c.ids);
  }
  using Content = Rows<CatalogueDb::TargetContent>;
  // A NULL in transparente reads as an empty string. The next check covers a 0 inserted as a
  // number, which comes back as the text "0".
  EXPECT_EQ(catalogue.targetContent(10, "real").value(), (Content{{"5", "image", "real.jpg", ""}}));
  EXPECT_EQ(catalogue.targetContent(10, "Poster2").value(),
            (Content{{"3", "model", "modelo", "0"}}));
}

TEST_F(CatalogueDbTest, TargetExtrasLeaveOutLinksOnly) {
  make(R"(
    INSERT INTO Extras VALUES (1, 5, 10, 'Link', 'web.png', 'https://example.com/'),
                              (2, 5, 10, 'video', 'pieza.mp4', '1'),
                              (3, 5, 10, 'link', 'lower.mp4', '0'),
                              (4, 5, 10, NULL, 'untyped.mp4', '0'),
                              (5, 6, 10, 'video', 'other.mp4', '0');
  )");
  // "Link" is compared exactly: any other spelling is an extra video.
  using Extras = Rows<CatalogueDb::TargetExtra>;
  // The row with a NULL Tipo must stay in. In SQL, comparing NULL with 'Link' gives NULL rather
  // than true, so a plain "not equal" condition would drop untyped.mp4. The fifth row is missing
  // because it belongs to target 6.
  EXPECT_EQ(db().targetExtras(5).value(),
            (Extras{{"pieza.mp4", "1"}, {"lower.mp4", "0"}, {"untyped.mp4", "0"}}));
  EXPECT_EQ(db().targetExtras(99).value(), Extras{});
}

TEST_F(CatalogueDbTest, TargetLinksMatchTheNameExactlyAcrossCampaigns) {
  make(R"(
    INSERT INTO Target VALUES (1, 10, 'poster', 'image', 'a.jpg', '0'),
                              (2, 10, 'poster_big', 'image', 'b.jpg', '0'),
                              (3, 11, 'poster', 'image', 'c.jpg', '0');
    INSERT INTO Extras VALUES (1, 1, 10, 'Link', 'web.png', 'https://a.example/'),
                              (2, 1, 10, 'video', 'v.mp4', '0'),
                              (3, 1, 10, 'link', 'lower.png', 'https://lower.example/'),
                              (4, 2, 10, 'Link', 'big.png', 'https://big.example/'),
                              (5, 3, 11, 'Link', 'other.png', 'https://c.example/');
  )");
  struct Case {
    const char* name;
    Rows<CatalogueDb::TargetLink> links;
  };
  // Unlike targetContent, this lookup takes the name as a whole, with its case, and gives "_" and
  // "%" no special meaning. "poster" finds target 1 in campaign 10 and target 3 in campaign 11,
  // hence two links. Extras 2 and 3 also belong to target 1 but are not spelled "Link".
  const Case cases[] = {
      {"poster", {{"web.png", "https://a.example/"}, {"other.png", "https://c.example/"}}},
      {"poster_big", {{"big.png", "https://big.example/"}}},
      {"Poster", {}},
      {"post_r", {}},
      {"poster%", {}},
      {"", {}},
  };
  CatalogueDb catalogue = db();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto links = catalogue.targetLinks(c.name);
    ASSERT_TRUE(links.has_value()) << links.error().message;
    EXPECT_EQ(*links, c.links);
  }
}

TEST_F(CatalogueDbTest, BrokenCatalogueLogsTheStatementAndReason) {
  struct Case {
    const char* name;
    std::function<void(CatalogueDbTest&)> prepare;
    std::function<bool(CatalogueDb&)> call;  // true when the call succeeded
    std::string line;                        // the start of the logged line
    std::string reason;                      // found in the rest of it
  };
  auto writeText = [](CatalogueDbTest& t) {
    std::ofstream(t.file_) << "<html>502 Bad Gateway</html>\n";
  };
  // The loop removes the file before each case, so preparing nothing means there is no file at
  // all.
  auto nothing = [](CatalogueDbTest&) {};
  const std::string file = file_.string();
  const Case cases[] = {
      {"no file", nothing, [](CatalogueDb& c) { return c.versionRows().has_value(); },
       "catalogue version-row query failed: " + file + ": cannot open database",
       "unable to open database file"},
      {"not SQLite", writeText, [](CatalogueDb& c) { return c.clientByCode("abc").has_value(); },
       "catalogue client-by-code query failed: " + file, "file is not a database"},
      {"not SQLite, promotions", writeText,
       [](CatalogueDb& c) { return c.promotions().has_value(); },
       "catalogue promotion-count query failed: " + file, "file is not a database"},
      {"empty file", [](CatalogueDbTest& t) { std::ofstream(t.file_).flush(); },
       [](CatalogueDb& c) { return c.deletedClients().has_value(); },
       "catalogue deleted-clients query failed: " + file, "no such table: Empresa"},
      {"no table", [](CatalogueDbTest& t) { t.make("", "CREATE TABLE Version (number INTEGER);"); },
       [](CatalogueDb& c) { return c.targetLinks("poster").has_value(); },
       "catalogue target-links query failed: " + file, "no such table: Extras"},
      {"no column",
       [](CatalogueDbTest& t) {
         t.make("", "CREATE TABLE Empresa (id INTEGER, nombre TEXT, deleted INTEGER);");
       },
       [](CatalogueDb& c) { return c.clientByCode("abc").has_value(); },
       "catalogue client-by-code query failed: " + file, "no such column: codigo"},
      {"no column in the join",
       [](CatalogueDbTest& t) {
         t.make("",
                "CREATE TABLE Empresa (id INTEGER, deleted INTEGER);"
                "CREATE TABLE Campana (id INTEGER, deleted INTEGER);");
       },
       [](CatalogueDb& c) { return c.deletedCampaigns().has_value(); },
       "catalogue deleted-campaigns query failed: " + file, "no such column: c.idempresa"},
      {"no date column",
       [](CatalogueDbTest& t) {
         t.make("", "CREATE TABLE Publicidad (id INTEGER, activo INTEGER, vencimiento_ini TEXT);");
       },
       [](CatalogueDb& c) { return c.promotions().has_value(); },
       "catalogue promotion-count query failed: " + file, "no such column: vencimiento_fin"},
      // The count does not read activo, so the failure surfaces in the
      // second statement on the shared connection.
      {"no activo column",
       [](CatalogueDbTest& t) {
         // The row has to be current by date: with a count of 0 the second statement would not run
         // and nothing would fail.
         t.make(
             "INSERT INTO Publicidad VALUES (1, date('now'), date('now'));",
             "CREATE TABLE Publicidad (id INTEGER, vencimiento_ini TEXT, vencimiento_fin TEXT);");
       },
       [](CatalogueDb& c) { return c.promotions().has_value(); },
       "catalogue active-promotion query failed: " + file, "no such column: activo"},
      {"no version table", [](CatalogueDbTest& t) { t.make("", "CREATE TABLE Other (x);"); },
       [](CatalogueDb& c) { return c.versionNumber().has_value(); },
       "catalogue version-number query failed: " + file, "no such table: Version"},
      {"no nombre in Target",
       [](CatalogueDbTest& t) {
         t.make("",
                "CREATE TABLE Target (id INTEGER, idcampana INTEGER, tipo TEXT, asset TEXT, "
                "transparente TEXT);");
       },
       [](CatalogueDb& c) { return c.targetContent(10, "poster").has_value(); },
       "catalogue target-content query failed: " + file, "no such column: nombre"},
      // Endless rows, named like the table: the statement runs out of steps.
      {"endless view",
       [](CatalogueDbTest& t) {
         // n starts at 1 and only grows, so n < 0 is never true. The view gives no row and never
         // ends, and the lookup can stop only because the reader limits its steps.
         t.make("",
                "CREATE TABLE Version (number INTEGER);"
                "CREATE VIEW Campana AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                "FROM r) SELECT n AS id, n AS idEmpresa, 'c' || n AS codigo, 0 AS deleted FROM r "
                "WHERE n < 0;");
       },
       [](CatalogueDb& c) { return c.campaignByCode("spring").has_value(); },
       "catalogue campaign-by-code query failed: " + file, "interrupted"},
      // Longer than any catalogue value needs to be.
      {"huge value",
       [](CatalogueDbTest& t) {
         // The printf call repeats one character 5,000,000 times. make can still write such a
         // value, so the "too big" comes from the limit on the reader's side when it fetches
         // nombre.
         t.make(
             "INSERT INTO Empresa VALUES (1, 'big', 'abc', 0);"
             "UPDATE Empresa SET nombre = printf('%.*c', 5000000, 'x');");
       },
       [](CatalogueDb& c) { return c.clientByCode("abc").has_value(); },
       "catalogue client-by-code query failed: " + file, "too big"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(file_, ec);
    c.prepare(*this);
    // Cleared after the file is prepared, so the line counted below can come only from the call.
    log_.clear();
    CatalogueDb catalogue = db();
    EXPECT_FALSE(c.call(catalogue));
    // One line for each failed call, also for promotions, which can run two statements. It is an
    // ASSERT because front() needs a line to be there.
    ASSERT_EQ(log_.lines().size(), 1u);
    const LogLine& line = log_.lines().front();
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_TRUE(line.text.starts_with(c.line)) << line.text;
    EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;
    // The reader is still alive here, so a failed call must close the file itself and not leave
    // that to the destructor.
    EXPECT_EQ(descriptorsOn(file_), 0);
  }
}

TEST_F(CatalogueDbTest, EveryCallLeavesTheFileFreeToReplace) {
  const std::string rows = R"(
    INSERT INTO Empresa VALUES (1, 'Ana', 'abc', 0);
    INSERT INTO Campana VALUES (10, 1, 'Verano', 'ver', 1, 3, 'https://example.com/');
    INSERT INTO Target VALUES (1, 10, 'poster', 'image', 'poster.jpg', '0');
    INSERT INTO Extras VALUES (1, 1, 10, 'Link', 'web.png', 'https://example.com/');
    INSERT INTO Publicidad VALUES (1, 'P', 'p.jpg', '', '', 'abc', 1, date('now'), date('now'));
  )";
  struct Case {
    const char* name;
    std::function<bool(CatalogueDb&)> call;
  };
  const Case cases[] = {
      {"version rows", [](CatalogueDb& c) { return c.versionRows().has_value(); }},
      {"version number", [](CatalogueDb& c) { return c.versionNumber().has_value(); }},
      {"deleted clients", [](CatalogueDb& c) { return c.deletedClients().has_value(); }},
      {"deleted campaigns", [](CatalogueDb& c) { return c.deletedCampaigns().has_value(); }},
      {"client by code", [](CatalogueDb& c) { return c.clientByCode("abc").has_value(); }},
      {"client by code, no row", [](CatalogueDb& c) { return c.clientByCode("zzz").has_value(); }},
      {"campaign by code", [](CatalogueDb& c) { return c.campaignByCode("ver").has_value(); }},
      {"promotions", [](CatalogueDb& c) { return c.promotions().has_value(); }},
      {"client campaigns", [](CatalogueDb& c) { return c.clientCampaigns(1).has_value(); }},
      {"target address", [](CatalogueDb& c) { return c.campaignTargetAddress(10).has_value(); }},
      {"campaign version", [](CatalogueDb& c) { return c.campaignVersion(10).has_value(); }},
      {"campaign extras", [](CatalogueDb& c) { return c.campaignExtras(10).has_value(); }},
      {"campaign targets", [](CatalogueDb& c) { return c.campaignTargets(10).has_value(); }},
      {"target content", [](CatalogueDb& c) { return c.targetContent(10, "post").has_value(); }},
      {"target extras", [](CatalogueDb& c) { return c.targetExtras(1).has_value(); }},
      {"target links", [](CatalogueDb& c) { return c.targetLinks("poster").has_value(); }},
      {"failing statement", [](CatalogueDb& c) { return !c.targetLinks("x").has_value(); }},
  };
  // Raised twice in each case, so no number is written twice: the first case writes 1 and then 2,
  // the second 3 and then 4. An answer from an older file can therefore never pass as the new one.
  int version = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case drops Extras and its call gives true when the lookup fails, so the file must
    // be free after an error as well as after a success.
    const bool breakExtras = std::string(c.name) == "failing statement";
    make("INSERT INTO Version VALUES (" + std::to_string(version) + ");" + rows +
         (breakExtras ? "DROP TABLE Extras;" : ""));
    CatalogueDb catalogue = db();
    EXPECT_TRUE(c.call(catalogue));
    EXPECT_EQ(descriptorsOn(file_), 0);

    // The replacement the download would bring: same path, new content,
    // seen by the very same object.
    ASSERT_TRUE(fs::remove(file_));
    ++version;
    make("INSERT INTO Version VALUES (" + std::to_string(version) + ");");
    // On Linux an open file can be removed too, so the removal proves little by itself. Reading
    // the new number shows that the reader opened the path again.
    EXPECT_EQ(catalogue.versionNumber().value(), std::to_string(version));
    ++version;
  }
}

// A kept connection is the only one: every call reads through it, a replaced
// file is not seen until the object goes, and then nothing stays open. Where
// it cannot be opened, calls fail and log as they do without it.
TEST_F(CatalogueDbTest, KeptConnectionServesEveryCallUntilTheObjectGoes) {
  // Extras is dropped so that one lookup can fail later on the kept connection. Ana is withdrawn
  // so that deletedClients has a row to find, which the replacement file will lack.
  make(R"(INSERT INTO Version VALUES (1);
          INSERT INTO Empresa VALUES (1, 'Ana', 'abc', 1);
          INSERT INTO Publicidad VALUES (1, 'P', 'p.jpg', '', '', 'abc', 1, date('now'),
                                         date('now'));
          DROP TABLE Extras;)");
  {
    CatalogueDb catalogue = db();
    catalogue.keepOpen();
    // A second call opens nothing more, as the single descriptor below shows.
    catalogue.keepOpen();
    EXPECT_EQ(descriptorsOn(file_), 1);
    // Removing the name does not remove the content while a descriptor is open. The next make
    // therefore creates a separate file at the same path, and the kept connection goes on reading
    // the old one, with version 1.
    ASSERT_TRUE(fs::remove(file_));
    make("INSERT INTO Version VALUES (2);");
    EXPECT_EQ(catalogue.versionRows().value(), Rows<std::string>{"1"});
    EXPECT_EQ(catalogue.versionNumber().value(), "1");
    EXPECT_EQ(catalogue.deletedClients().value(), Rows<std::string>{"1"});
    auto promotions = catalogue.promotions();
    ASSERT_TRUE(promotions.has_value());
    EXPECT_EQ(promotions->currentCount, 1);
    EXPECT_TRUE(promotions->active.has_value());
    // A failing statement leaves the kept connection usable.
    EXPECT_FALSE(catalogue.targetLinks("poster").has_value());
    // Succeeds with an empty list, since the old file has no campaigns.
    EXPECT_TRUE(catalogue.deletedCampaigns().has_value());
    // Still the descriptor of the removed file. It is counted because the path is matched as a
    // prefix of the link.
    EXPECT_EQ(descriptorsOn(file_), 1);
  }
  EXPECT_EQ(descriptorsOn(file_), 0);
  EXPECT_EQ(db().versionNumber().value(), "2");

  ASSERT_TRUE(fs::remove(file_));
  log_.clear();
  CatalogueDb missing = db();
  missing.keepOpen();
  EXPECT_FALSE(missing.versionRows().has_value());
  // The single line belongs to versionRows: keepOpen itself logs nothing when the file cannot be
  // opened.
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines().front().text.starts_with("catalogue version-row query failed: "))
      << log_.lines().front().text;
  make("INSERT INTO Version VALUES (3);");
  // The failed keepOpen does not tie the reader to failure: the same object reads the file once it
  // exists.
  EXPECT_EQ(missing.versionNumber().value(), "3");
}

TEST_F(CatalogueDbTest, ValidateAcceptsOnlyACatalogue) {
  struct Case {
    const char* name;
    std::function<void(CatalogueDbTest&)> prepare;
    std::optional<std::string> reason;  // nothing: accepted
  };
  // SQLite ignores case in table names, so "version" is accepted. It also takes a file of zero
  // bytes as a valid database without tables, which is why the empty file is refused for its
  // missing table and the error page for not being a database. Views and triggers are refused even
  // beside a complete set of tables, and the message names the one found.
  const Case cases[] = {
      {"catalogue", [](CatalogueDbTest& t) { t.make(""); }, std::nullopt},
      {"lower-case table name",
       [](CatalogueDbTest& t) { t.make("", "CREATE TABLE version (number INTEGER);"); },
       std::nullopt},
      {"missing", [](CatalogueDbTest&) {}, "unable to open database file"},
      {"error page",
       [](CatalogueDbTest& t) { std::ofstream(t.file_) << "<html>404 Not Found</html>\n"; },
       "file is not a database"},
      {"empty file", [](CatalogueDbTest& t) { std::ofstream(t.file_).flush(); },
       "not a catalogue: it has no Version table"},
      {"other database", [](CatalogueDbTest& t) { t.make("", "CREATE TABLE settings (k, v);"); },
       "not a catalogue: it has no Version table"},
      {"Version as a view",
       [](CatalogueDbTest& t) { t.make("", "CREATE VIEW Version AS SELECT 1 AS number;"); },
       "it holds the view \"Version\""},
      {"a view beside the tables",
       [](CatalogueDbTest& t) { t.make("CREATE VIEW Live AS SELECT * FROM Empresa;"); },
       "not a catalogue: it holds the view \"Live\""},
      {"a trigger",
       [](CatalogueDbTest& t) {
         t.make("CREATE TRIGGER t AFTER INSERT ON Empresa BEGIN DELETE FROM Campana; END;");
       },
       "not a catalogue: it holds the trigger \"t\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(file_, ec);
    c.prepare(*this);
    // A static check on a path, made without a reader or a log. The message therefore has to name
    // the file itself, which the prefix check below confirms.
    const auto valid = CatalogueDb::validate(file_);
    if (!c.reason) {
      EXPECT_TRUE(valid.has_value()) << valid.error().message;
    } else {
      ASSERT_FALSE(valid.has_value());
      EXPECT_TRUE(valid.error().message.starts_with(file_.string() + ": "))
          << valid.error().message;
      EXPECT_NE(valid.error().message.find(*c.reason), std::string::npos) << valid.error().message;
    }
    // Accepted or refused, the file must be closed again, since the next case removes and rewrites
    // it.
    EXPECT_EQ(descriptorsOn(file_), 0);
  }
}

}  // namespace
}  // namespace ovrenta
