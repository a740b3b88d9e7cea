/*
 * Runs SettingsStore against a real SQLite file in a temporary folder and checks what callers can
 * rely on: typed reads, durable writes, few touches of the file, and recovery from a damaged one.
 * Tests write through the store, then look at its reads, at a reopened store or at the log, since
 * a failed write shows up as a log line. Locks are staged with a second connection to the same
 * file. Wherever a test opens the file twice to check persistence, the first store is gone before
 * the second opens.
 */
#include "platform/store/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace ovrenta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Silencing stops the output only; lines() still records, which the checks on warnings and
  // errors depend on.
  SettingsStoreTest() { log.silence(); }

  // Returns null after recording a failure, so callers follow it with ASSERT_TRUE(store) before
  // dereferencing. EXPECT is used here because ASSERT macros return void and cannot stand in a
  // function that returns a value.
  std::unique_ptr<SettingsStore> open() {
    auto store = SettingsStore::open(folder / "settings.db", log);
    EXPECT_TRUE(store.has_value()) << store.error().message;
    return store ? std::move(*store) : nullptr;
  }

  test::TempDir folder;
  Log log;
};

TEST_F(SettingsStoreTest, AbsentKeysReadAsZeroAndEmpty) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->hasKey("ShowPromo"));
  EXPECT_EQ(store->getInt("ShowPromo"), 0);
  EXPECT_EQ(store->getString("nom_Client"), "");
  EXPECT_TRUE(store->all().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsStoreTest, EachKeyReadsOnlyAsTheKindLastWritten) {
  struct Case {
    std::string key;
    std::optional<int> integer;
    std::optional<std::string> text;
    int asInt;
    std::string asString;
  };
  // The smallest int is spelled -2147483647 - 1 because 2147483648 does not fit an int literal.
  // "digits" shows that no conversion takes place: the text "42" reads as the integer 0. "zero"
  // and "empty" hold the same values an absent key reads as, so only hasKey tells them apart.
  const Case cases[] = {
      {"id_Client", 7, std::nullopt, 7, ""},
      {"negative", -2147483647 - 1, std::nullopt, -2147483647 - 1, ""},
      {"zero", 0, std::nullopt, 0, ""},
      {"nom_Client", std::nullopt, "Panadería Sol", 0, "Panadería Sol"},
      {"digits", std::nullopt, "42", 0, "42"},
      {"empty", std::nullopt, "", 0, ""},
  };
  auto store = open();
  ASSERT_TRUE(store);
  for (const auto& c : cases) {
    if (c.integer) store->setInt(c.key, *c.integer);
    if (c.text) store->setString(c.key, *c.text);
  }
  // Read back only after all the writes, so a key that disturbed another would be noticed.
  for (const auto& c : cases) {
    EXPECT_TRUE(store->hasKey(c.key)) << c.key;
    EXPECT_EQ(store->getInt(c.key), c.asInt) << c.key;
    EXPECT_EQ(store->getString(c.key), c.asString) << c.key;
  }
  // Writing the other kind replaces the value and its kind.
  store->setString("id_Client", "x");
  EXPECT_EQ(store->getInt("id_Client"), 0);
  EXPECT_EQ(store->getString("id_Client"), "x");
  store->setInt("nom_Client", 3);
  EXPECT_EQ(store->getString("nom_Client"), "");
  EXPECT_EQ(store->getInt("nom_Client"), 3);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsStoreTest, DeleteRemovesOnlyThatKey) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("code_Type", 1);
  store->setInt("id_Client", 4);
  store->deleteKey("code_Type");
  // Deleting a key that was never written is no error: the log stays empty.
  store->deleteKey("never_written");
  EXPECT_FALSE(store->hasKey("code_Type"));
  EXPECT_EQ(store->getInt("code_Type"), 0);
  EXPECT_EQ(store->getInt("id_Client"), 4);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsStoreTest, AllListsKeysSortedWithValuesAsText) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setString("nom_Client", "Sol");
  store->setInt("id_Client", 12);
  store->setInt("ShowPromo", 1);
  store->setInt("id_Campaign", -3);
  // The order is by byte, not by insertion or alphabet: capital S sorts before the lower-case i,
  // and "id_Ca" before "id_Cl".
  EXPECT_THAT(store->all(), ElementsAre(Pair("ShowPromo", "1"), Pair("id_Campaign", "-3"),
                                        Pair("id_Client", "12"), Pair("nom_Client", "Sol")));
}

TEST_F(SettingsStoreTest, ValuesSurviveClosingAndReopening) {
  {
    // The inner scope destroys this store, closing the file before it is opened again.
    auto store = open();
    ASSERT_TRUE(store);
    store->setInt("ShowPromo", 1);
    store->setString("nom_Client", "Sol");
    store->setInt("gone", 5);
    store->deleteKey("gone");
  }
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_THAT(store->all(), ElementsAre(Pair("ShowPromo", "1"), Pair("nom_Client", "Sol")));
}

TEST_F(SettingsStoreTest, AWriteLastsWhenTheProcessDiesRightAfterIt) {
  // The child opens its own store after the fork, because an SQLite connection must not be carried
  // across one. It reports by exit code, as a gtest failure recorded in the child would not reach
  // the parent. Leaving through _exit also keeps it from running the parent's exit handlers or
  // flushing its copied output buffers.
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Log childLog;
    childLog.silence();
    auto store = SettingsStore::open(folder / "settings.db", childLog);
    if (!store) _exit(2);
    (*store)->setInt("id_Campaign", 31);
    (*store)->setString("nom_Client", "Sol");
    // No destructors, no close: only what each write committed remains.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to be
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getInt("id_Campaign"), 31);
  EXPECT_EQ(store->getString("nom_Client"), "Sol");
}

TEST_F(SettingsStoreTest, AFileThatIsNotADatabaseIsRefused) {
  { std::ofstream(folder / "settings.db") << "not a database at all, just some text"; }
  auto store = SettingsStore::open(folder / "settings.db", log);
  ASSERT_FALSE(store.has_value());
  EXPECT_THAT(store.error().message,
              HasSubstr((folder / "settings.db").string() + ": file is not a database"));
}

TEST_F(SettingsStoreTest, AFailedWriteIsAnErrorLine) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("ShowPromo", 1);
  // Another connection holds the write lock, so the store's write cannot commit.
  auto other = SqliteDatabase::open(folder / "settings.db", OpenMode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  // The zero timeout belongs to this second connection: if it could not get the lock, it would
  // fail at once instead of waiting.
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE;").has_value());
  store->setInt("ShowPromo", 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
  EXPECT_THAT(log.lines()[0].text, HasSubstr("settings: cannot write \"ShowPromo\": "));
  EXPECT_THAT(log.lines()[0].text, HasSubstr("database is locked"));
  ASSERT_TRUE(other->exec("ROLLBACK;").has_value());
  // The refused 0 must not show in reads either: the value stays at the 1 last committed.
  EXPECT_EQ(store->getInt("ShowPromo"), 1);
}

TEST_F(SettingsStoreTest, ReadsAndWritesThatChangeNothingLeaveTheFileAlone) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("ShowPromo", 1);
  store->setString("nom_Client", "Sol");
  // Another connection holds the file locked: whatever needs the file now fails.
  auto other = SqliteDatabase::open(folder / "settings.db", OpenMode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE;").has_value());
  // Writing the value already held and deleting an absent key must be recognised as no change
  // before the file is touched; otherwise the lock would put an error line in the log.
  store->setInt("ShowPromo", 1);
  store->setString("nom_Client", "Sol");
  store->deleteKey("id_Campaign");
  EXPECT_TRUE(store->hasKey("ShowPromo"));
  EXPECT_EQ(store->getInt("ShowPromo"), 1);
  EXPECT_EQ(store->getString("nom_Client"), "Sol");
  EXPECT_FALSE(store->hasKey("id_Campaign"));
  EXPECT_TRUE(log.lines().empty());
  // A change does need the file, and fails while it is locked.
  store->deleteKey("nom_Client");
  EXPECT_EQ(log.lines().size(), 1u);
  // The failed delete leaves the key readable, as a failed write leaves the old value.
  EXPECT_EQ(store->getString("nom_Client"), "Sol");
  ASSERT_TRUE(other->exec("ROLLBACK;").has_value());
}

// Opening a damaged file this way succeeds with an empty, writable store, while the damaged bytes
// survive under a new name.
TEST_F(SettingsStoreTest, AnUnusableFileIsKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"not SQLite", "this is not a database, just text"},
      {"truncated SQLite", std::string("SQLite format 3\0", 16) + std::string(1000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty folder and a cleared log, or the file set aside and the warning
    // from the case before would spoil the counts of one below. The previous store is already
    // destroyed at the end of its iteration.
    std::filesystem::remove_all(folder.path());
    std::filesystem::create_directories(folder.path());
    std::ofstream(folder / "settings.db", std::ios::binary) << c.content;
    log.clear();
    auto store = SettingsStore::openOrSetAside(folder / "settings.db", log);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_FALSE((*store)->hasKey("ShowPromo"));
    (*store)->setInt("ShowPromo", 1);
    EXPECT_EQ((*store)->getInt("ShowPromo"), 1);

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with("settings.db.corrupt-"))
        aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    // settings.db.corrupt-YYYYMMDD-HHMMSS
    EXPECT_EQ(aside[0].filename().string().size(), std::string("settings.db.corrupt-").size() + 15);
    // Compared byte for byte, in binary mode. The second case has 16 + 1000 bytes, its explicit
    // length of 16 keeping the NUL that ends the SQLite header string.
    std::ifstream kept(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.content);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Warning);
    EXPECT_THAT(log.lines()[0].text, HasSubstr("kept as " + aside[0].string()));
  }
}

TEST_F(SettingsStoreTest, AGoodStoreIsOpenedAsItIs) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    store->setString("nom_Client", "Luna");
  }
  // The recovering open must leave a healthy file in place: the value is still there and no
  // warning is logged.
  auto store = SettingsStore::openOrSetAside(folder / "settings.db", log);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ((*store)->getString("nom_Client"), "Luna");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace ovrenta
