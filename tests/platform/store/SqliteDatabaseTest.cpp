/*
 * Runs the SQLite wrapper against real files in temporary folders, checking open modes, error
 * wording, column text, rebinding, and how the lifetimes of connection, statement and file depend
 * on each other. Most tests build a file with makeDatabase, prepare a statement on a connection
 * and drain it through firstColumn. Failures come back as values carrying a message, so the tests
 * compare text instead of catching exceptions. Declaration order matters: the folder comes first,
 * then the connection, then its statements, so that destruction runs the other way round. The
 * death test at the end breaks that order on purpose.
 */
#include "platform/store/SqliteDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/SqliteStatement.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks with EXPECT because an ASSERT returns without a value, which does not compile in a
// function that returns a database. The connection is moved out of the result, so the caller owns
// it and the file stays open until the caller drops it.
SqliteDatabase makeDatabase(const std::filesystem::path& file, std::string_view sql) {
  auto db = SqliteDatabase::open(file, OpenMode::Create);
  EXPECT_TRUE(db.has_value()) << db.error().message;
  auto made = db->exec(sql);
  EXPECT_TRUE(made.has_value()) << made.error().message;
  return std::move(*db);
}

// Starts from the statement's current position and does not reset it. value_or(false) ends the
// loop on the last row and on an error alike, so a failing step shows up as a list that is too
// short, without its message.
std::vector<std::string> firstColumn(SqliteStatement& statement) {
  std::vector<std::string> rows;
  for (auto row = statement.step(); row.value_or(false); row = statement.step()) {
    rows.push_back(statement.columnText(0));
  }
  return rows;
}

TEST(SqliteDatabase, OpenModesOnAMissingFile) {
  struct Case {
    OpenMode mode;
    bool opens;
  };
  const Case cases[] = {
      {OpenMode::ReadOnly, false},
      {OpenMode::ReadWrite, false},
      {OpenMode::Create, true},
  };
  for (const auto& c : cases) {
    // A new folder for each case: the file that Create makes must not be there for another mode to
    // find.
    test::TempDir folder;
    auto file = folder / "missing.db";
    auto db = SqliteDatabase::open(file, c.mode);
    EXPECT_EQ(db.has_value(), c.opens) << static_cast<int>(c.mode);
    // The disk is checked as well as the result: a refused open must not leave an empty file
    // behind.
    EXPECT_EQ(std::filesystem::exists(file), c.opens) << static_cast<int>(c.mode);
    if (!db) {
      EXPECT_THAT(db.error().message, StartsWith(file.string() + ": cannot open database: "));
      EXPECT_THAT(db.error().message, HasSubstr("unable to open database file"));
    }
  }
}

TEST(SqliteDatabase, AFileThatIsNotADatabaseFailsAtTheFirstStatement) {
  test::TempDir folder;
  auto file = folder / "ovrenta.db";
  std::ofstream(file) << "<html>404 Not Found</html>\n";
  // SQLite does not read the file's content while opening it, so this succeeds. The content is
  // first looked at when prepare needs the schema to find the table.
  auto db = SqliteDatabase::open(file, OpenMode::ReadOnly);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  auto statement = db->prepare("SELECT * FROM version limit 1");
  ASSERT_FALSE(statement.has_value());
  EXPECT_EQ(statement.error().message,
            file.string() + ": file is not a database in: SELECT * FROM version limit 1");
}

TEST(SqliteDatabase, PrepareErrorsNameTheFileAndTheStatement) {
  test::TempDir folder;
  auto db = makeDatabase(folder / "c.db", "CREATE TABLE Empresa (id INTEGER, nombre TEXT);");
  struct Case {
    std::string sql;
    std::string reason;
  };
  // For the blank text SQLite itself reports no error and simply yields no statement, so that
  // reason cannot come from SQLite and has to be supplied by prepare.
  const Case cases[] = {
      {"select id from Campana", "no such table: Campana"},
      {"select codigo from Empresa", "no such column: codigo"},
      {"selec id from Empresa", "near \"selec\": syntax error"},
      {"  ", "no statement"},
  };
  for (const auto& c : cases) {
    auto statement = db.prepare(c.sql);
    ASSERT_FALSE(statement.has_value()) << c.sql;
    EXPECT_EQ(statement.error().message,
              (folder / "c.db").string() + ": " + c.reason + " in: " + c.sql);
  }
}

TEST(SqliteDatabase, ColumnTextGivesEachValueItsStandardTextForm) {
  test::TempDir folder;
  // Column v has no declared type, so SQLite keeps each value as the integer, real, text or NULL
  // it was inserted as, and the conversion to text happens on reading.
  auto db = makeDatabase(folder / "v.db",
                         "CREATE TABLE t (pos INTEGER, v);"
                         "INSERT INTO t VALUES (1, 42), (2, -7), (3, 2.5), (4, 'texto'), (5, NULL),"
                         " (6, ''), (7, 9007199254740993), (8, 'con ñ');");
  auto statement = db.prepare("SELECT v FROM t ORDER BY pos");
  ASSERT_TRUE(statement.has_value()) << statement.error().message;
  EXPECT_EQ(statement->columnCount(), 1);
  // NULL and the empty string both read as "", so the text alone cannot tell them apart.
  // 9007199254740993 is 2^53 + 1; a detour through double would turn its last digit into 2.
  EXPECT_THAT(firstColumn(*statement), ::testing::ElementsAre("42", "-7", "2.5", "texto", "", "",
                                                              "9007199254740993", "con ñ"));
}

TEST(SqliteDatabase, BoundParametersSelectRowsAndResetRunsAgain) {
  test::TempDir folder;
  auto db =
      makeDatabase(folder / "b.db",
                   "CREATE TABLE Campana (id INTEGER, idEmpresa INTEGER, codigo TEXT);"
                   "INSERT INTO Campana VALUES (10, 1, 'uno'), (11, 1, 'dos'), (12, 2, 'tres');");
  auto byClient = db.prepare("select id from Campana where idEmpresa=? order by id");
  ASSERT_TRUE(byClient.has_value());
  ASSERT_TRUE(byClient->bind(1, std::int64_t{1}).has_value());
  EXPECT_THAT(firstColumn(*byClient), ::testing::ElementsAre("10", "11"));
  // Reset rewinds the statement but keeps the bound 1, so the second run finds 10 and 11 again
  // without another bind.
  ASSERT_TRUE(byClient->reset().has_value());
  EXPECT_THAT(firstColumn(*byClient), ::testing::ElementsAre("10", "11"));
  // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has to
  // come before the new value.
  ASSERT_TRUE(byClient->reset().has_value());
  ASSERT_TRUE(byClient->bind(1, std::int64_t{2}).has_value());
  EXPECT_THAT(firstColumn(*byClient), ::testing::ElementsAre("12"));

  auto byCode = db.prepare("select id, idEmpresa from Campana where codigo=?1");
  ASSERT_TRUE(byCode.has_value());
  ASSERT_TRUE(byCode->bind(1, std::string_view("dos")).has_value());
  ASSERT_EQ(byCode->step(), true);
  EXPECT_EQ(byCode->columnInt(0), 11);
  EXPECT_EQ(byCode->columnInt(1), 1);
  EXPECT_EQ(byCode->step(), false);

  // The statement's only parameter is number 1. The error must name the index that was passed in.
  auto badIndex = byCode->bind(2, std::int64_t{5});
  ASSERT_FALSE(badIndex.has_value());
  EXPECT_THAT(badIndex.error().message, HasSubstr("(parameter 2)"));
}

TEST(SqliteDatabase, StepAndExecErrorsCarrySqlitesReason) {
  test::TempDir folder;
  auto file = folder / "e.db";
  auto db =
      makeDatabase(file, "CREATE TABLE k (name TEXT PRIMARY KEY);INSERT INTO k VALUES ('a');");
  auto insert = db.prepare("INSERT INTO k VALUES (?)");
  ASSERT_TRUE(insert.has_value());
  ASSERT_TRUE(insert->bind(1, std::string_view("a")).has_value());
  auto stepped = insert->step();
  ASSERT_FALSE(stepped.has_value());
  // The SQL is quoted as it was prepared, with its question mark and not the bound 'a'.
  EXPECT_EQ(stepped.error().message,
            file.string() + ": UNIQUE constraint failed: k.name in: INSERT INTO k VALUES (?)");

  auto executed = db.exec("INSERT INTO k VALUES ('b'); INSERT INTO nowhere VALUES (1);");
  ASSERT_FALSE(executed.has_value());
  EXPECT_THAT(executed.error().message,
              StartsWith(file.string() + ": no such table: nowhere in: "));
  // The statements before the failing one have run.
  auto count = db.prepare("SELECT count(*) FROM k");
  ASSERT_TRUE(count.has_value());
  ASSERT_EQ(count->step(), true);
  // One row is the 'a' from the setup and one the 'b' that ran before the failure; the refused
  // second 'a' added nothing.
  EXPECT_EQ(count->columnInt(0), 2);
}

TEST(SqliteDatabase, ReadOnlyRefusesWrites) {
  test::TempDir folder;
  auto file = folder / "r.db";
  { makeDatabase(file, "CREATE TABLE t (x);"); }
  auto db = SqliteDatabase::open(file, OpenMode::ReadOnly);
  ASSERT_TRUE(db.has_value());
  // Opening worked because the file exists; the refusal comes only when a statement tries to
  // write.
  auto written = db->exec("INSERT INTO t VALUES (1);");
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().message, HasSubstr("attempt to write a readonly database"));
}

TEST(SqliteDatabase, StatementsSurviveMovingTheirDatabase) {
  test::TempDir folder;
  // Declared before the statement so that it is destroyed after it. Once it has taken over the
  // connection, the other order would close the database under a living statement.
  std::optional<SqliteDatabase> moved;
  auto db = makeDatabase(folder / "m.db", "CREATE TABLE t (x); INSERT INTO t VALUES (3);");
  auto statement = db.prepare("SELECT x FROM t");
  ASSERT_TRUE(statement.has_value());
  moved.emplace(std::move(db));
  EXPECT_EQ(moved->file(), folder / "m.db");
  EXPECT_THAT(firstColumn(*statement), ::testing::ElementsAre("3"));
}

TEST(SqliteDatabase, ClosedConnectionLeavesTheFileFreeToReplace) {
  test::TempDir folder;
  auto file = folder / "ovrenta.db";
  {
    auto db = makeDatabase(
        file, "CREATE TABLE Version (number INTEGER); INSERT INTO Version VALUES (1);");
    auto statement = db.prepare("select number from Version");
    ASSERT_TRUE(statement.has_value());
    // Stops on the first row, so the statement is destroyed in the middle of its read, when SQLite
    // may still hold a lock on the file.
    ASSERT_EQ(statement->step(), true);
  }
  // Without this removal the CREATE TABLE that follows would fail, as Version already exists in
  // the old file. Reading 2 at the end, not 1, proves that the new file is the one in use.
  std::filesystem::remove(file);
  { makeDatabase(file, "CREATE TABLE Version (number INTEGER); INSERT INTO Version VALUES (2);"); }
  auto db = SqliteDatabase::open(file, OpenMode::ReadOnly);
  ASSERT_TRUE(db.has_value());
  auto statement = db->prepare("select number from Version");
  ASSERT_TRUE(statement.has_value());
  EXPECT_THAT(firstColumn(*statement), ::testing::ElementsAre("2"));
}

// The statement is kept in an optional declared before the database, so the database is destroyed
// first and its destructor finds one statement alive. EXPECT_DEATH runs the block in a child
// process, so the abort does not end the test program.
TEST(SqliteDatabaseDeathTest, AStatementMustNotOutliveItsDatabase) {
  test::TempDir folder;
  auto file = folder / "d.db";
  EXPECT_DEATH(
      {
        std::optional<SqliteStatement> kept;
        auto db = makeDatabase(file, "CREATE TABLE t (x);");
        kept.emplace(std::move(*db.prepare("SELECT x FROM t")));
      },
      "SqliteDatabase::~SqliteDatabase: 1 statement\\(s\\) of .*d.db still alive");
}

}  // namespace
}  // namespace ovrenta
