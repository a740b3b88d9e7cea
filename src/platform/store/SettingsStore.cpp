/*
 * Keeps settings as key and value rows in a SQLite file, using four statements prepared once at
 * opening and reused by each call. Reads and writes bind the key, step the statement and reset it
 * on leaving. Failures after opening go to the log instead of the caller: a failed read looks like
 * a missing key and a failed write is dropped. Opening returns its errors, and openOrSetAside can
 * replace an unreadable file with a fresh one.
 */
#include "platform/store/SettingsStore.h"

#include <ctime>
#include <optional>
#include <system_error>

namespace ovrenta {

struct SettingsStore::Statements {
  SqliteStatement read;
  SqliteStatement put;
  SqliteStatement remove;
  SqliteStatement list;
};

namespace {

// DELETE journal with full syncs: a write is on disk when the commit returns,
// and the folder holds just settings.db between writes.
constexpr std::string_view kSchema =
    "PRAGMA journal_mode=DELETE;"
    "PRAGMA synchronous=FULL;"
    "PRAGMA busy_timeout=1000;"
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;";

// Resets a shared statement whatever path the caller leaves by, so no read
// keeps a transaction open.
class ResetOnExit {
 public:
  explicit ResetOnExit(SqliteStatement& statement) : statement_(statement) {}
  ~ResetOnExit() { (void)statement_.reset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  SqliteStatement& statement_;
};

}  // namespace

Result<std::unique_ptr<SettingsStore>> SettingsStore::open(const std::filesystem::path& file,
                                                           Log& log) {
  auto database = SqliteDatabase::open(file, OpenMode::Create);
  OVRENTA_TRY(database);
  // Must come before the prepare calls, which fail while the table does not exist.
  OVRENTA_TRY(database->exec(kSchema));

  // The value column has no declared type, so SQLite stores integers and texts as they were bound.
  // typeof tells them apart for getInt and getString.
  auto read = database->prepare("SELECT value, typeof(value) FROM settings WHERE key=?1");
  OVRENTA_TRY(read);
  // A write that would store what is already there changes no page, so it
  // costs no journal and no sync ("ShowPromo" is written on every pause and quit).
  auto put = database->prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value WHERE value IS NOT excluded.value");
  OVRENTA_TRY(put);
  auto remove = database->prepare("DELETE FROM settings WHERE key=?1");
  OVRENTA_TRY(remove);
  auto list = database->prepare("SELECT key, value FROM settings ORDER BY key");
  OVRENTA_TRY(list);

  auto statements = std::make_unique<Statements>(
      Statements{std::move(*read), std::move(*put), std::move(*remove), std::move(*list)});
  std::unique_ptr<SettingsStore> store(new SettingsStore(std::move(*database), log));
  store->statements_ = std::move(statements);
  return store;
}

Result<std::unique_ptr<SettingsStore>> SettingsStore::openOrSetAside(
    const std::filesystem::path& file, Log& log) {
  auto store = open(file, log);
  if (store) return store;
  const std::string& reason = store.error().message;
  std::error_code ec;
  // Only an existing regular file is moved aside. A locked database is in use by another
  // connection rather than damaged, so moving it would lose good settings; the caller gets the
  // error instead.
  if (!std::filesystem::is_regular_file(file, ec) ||
      reason.find("database is locked") != std::string::npos) {
    return store;
  }
  // The UTC time in the name tells files set aside at different times apart.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::filesystem::path aside = file;
  aside += std::string(".corrupt-") + stamp;
  std::filesystem::rename(file, aside, ec);
  if (ec) return fail(reason + "; it cannot be moved aside: " + ec.message());
  // SQLite's side files belong to the file moved aside.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    // A journal left under the old name could be played back into the new database. Most often
    // these files do not exist, so the result of remove is ignored.
    std::filesystem::path side = file;
    side += suffix;
    std::filesystem::remove(side, ec);
  }
  log.warning("settings: " + reason + "; kept as " + aside.string() +
              ", starting with default settings");
  // Tried just once more; if this fails too, its error goes to the caller.
  return open(file, log);
}

SettingsStore::SettingsStore(SqliteDatabase database, Log& log)
    : database_(std::move(database)), log_(log) {}

// Defined here because destroying the statements needs the full Statements type, which the header
// does not have.
SettingsStore::~SettingsStore() = default;

void SettingsStore::report(std::string_view what, std::string_view key, const Error& error) {
  log_.error("settings: " + std::string(what) + " \"" + std::string(key) + "\": " + error.message);
}

// True when the key has a row. The statement then stays on that row so the caller can read its
// columns, and the caller must hold a ResetOnExit for it.
bool SettingsStore::find(std::string_view key) {
  auto& read = statements_->read;
  if (auto bound = read.bind(1, key); !bound) {
    report("cannot read", key, bound.error());
    return false;
  }
  auto row = read.step();
  if (!row) {
    report("cannot read", key, row.error());
    return false;
  }
  return *row;
}

// A missing key, a text value and a failed read all give 0; hasKey tells a stored 0 from a missing
// key.
int SettingsStore::getInt(std::string_view key) {
  ResetOnExit done(statements_->read);
  if (!find(key) || statements_->read.columnText(1) != "integer") return 0;
  return static_cast<int>(statements_->read.columnInt(0));
}

std::string SettingsStore::getString(std::string_view key) {
  ResetOnExit done(statements_->read);
  if (!find(key) || statements_->read.columnText(1) != "text") return {};
  // The returned string is built before `done` resets the statement and ends access to the row.
  return statements_->read.columnText(0);
}

bool SettingsStore::hasKey(std::string_view key) {
  ResetOnExit done(statements_->read);
  return find(key);
}

// Expects the parameters to be bound already. One step runs the whole statement, as neither
// writing nor deleting gives rows.
void SettingsStore::write(SqliteStatement& statement, std::string_view what, std::string_view key) {
  ResetOnExit done(statement);
  if (auto row = statement.step(); !row) report(what, key, row.error());
}

void SettingsStore::setInt(std::string_view key, int value) {
  auto& put = statements_->put;
  auto bound = put.bind(1, key);
  // The value is bound only if the key was, so `bound` keeps the first error for the report.
  if (bound) bound = put.bind(2, std::int64_t{value});
  if (!bound) {
    report("cannot write", key, bound.error());
    return;
  }
  write(put, "cannot write", key);
}

// Replaces an integer under the same key: after storing "5" over 5, getInt gives 0 and getString
// gives "5".
void SettingsStore::setString(std::string_view key, std::string_view value) {
  auto& put = statements_->put;
  auto bound = put.bind(1, key);
  if (bound) bound = put.bind(2, value);
  if (!bound) {
    report("cannot write", key, bound.error());
    return;
  }
  write(put, "cannot write", key);
}

// Deleting a key that is not there matches no row and is not an error.
void SettingsStore::deleteKey(std::string_view key) {
  auto& remove = statements_->remove;
  if (auto bound = remove.bind(1, key); !bound) {
    report("cannot delete", key, bound.error());
    return;
  }
  write(remove, "cannot delete", key);
}

// Gives the entries in key order. If a step fails, the rows read so far are still returned, so a
// short list can also mean an error in the log.
std::vector<std::pair<std::string, std::string>> SettingsStore::all() {
  auto& list = statements_->list;
  ResetOnExit done(list);
  std::vector<std::pair<std::string, std::string>> entries;
  for (;;) {
    auto row = list.step();
    if (!row) {
      log_.error("settings: cannot list keys: " + row.error().message);
      break;
    }
    if (!*row) break;
    entries.emplace_back(list.columnText(0), list.columnText(1));
  }
  return entries;
}

}  // namespace ovrenta
