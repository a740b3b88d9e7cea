/*
 * Keeps settings in an SQLite table and a copy of them in a map. Opening creates the table,
 * prepares the three statements and loads the rows into the map, which then answers single-key
 * lookups. A change goes to the file first and reaches the map only if that succeeded, so the two
 * stay in step after a failure. The prepared statements are shared by all calls, so each run must
 * end with a reset before the next one can bind or step.
 */
#include "platform/store/SettingsStore.h"

#include <ctime>
#include <optional>
#include <system_error>

namespace ovrenta {

// Each statement refers to the database's connection, so all three must be gone before the
// database closes.
struct SettingsStore::Statements {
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
  OVRENTA_TRY(database->exec(kSchema));

  // A write that would store what is already there changes no page, so it
  // costs no journal and no sync ("ShowPromo" is written on every pause and quit).
  auto put = database->prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value WHERE value IS NOT excluded.value");
  // Preparing compiles against the table, so the schema has to be in place before this point.
  OVRENTA_TRY(put);
  auto remove = database->prepare("DELETE FROM settings WHERE key=?1");
  OVRENTA_TRY(remove);
  auto list = database->prepare("SELECT key, value, typeof(value) FROM settings ORDER BY key");
  OVRENTA_TRY(list);

  auto statements = std::make_unique<Statements>(
      Statements{std::move(*put), std::move(*remove), std::move(*list)});
  // Moving the database leaves its heap-held connection at the same address, so the statements
  // prepared above stay usable.
  std::unique_ptr<SettingsStore> store(new SettingsStore(std::move(*database), log));
  // Has to come before load, which steps the list statement.
  store->statements_ = std::move(statements);
  OVRENTA_TRY(store->load());
  return store;
}

Result<void> SettingsStore::load() {
  auto& list = statements_->list;
  ResetOnExit done(list);
  for (;;) {
    auto row = list.step();
    OVRENTA_TRY(row);
    if (!*row) return {};
    Value value;
    // SQLite can convert a value when a column is read, so the stored type is asked for by typeof.
    // Reals, blobs and nulls stay Other: hasKey finds them, but getInt gives 0 and getString an
    // empty text.
    std::string type = list.columnText(2);
    if (type == "integer") {
      value.kind = Value::Kind::Integer;
      value.integer = list.columnInt(1);
    } else if (type == "text") {
      value.kind = Value::Kind::Text;
      value.text = list.columnText(1);
    }
    values_.insert_or_assign(list.columnText(0), std::move(value));
  }
}

Result<std::unique_ptr<SettingsStore>> SettingsStore::openOrSetAside(
    const std::filesystem::path& file, Log& log) {
  auto store = open(file, log);
  if (store) return store;
  // Refers into `store`, which therefore has to stay unchanged until the last use of the text
  // below.
  const std::string& reason = store.error().message;
  std::error_code ec;
  // With no regular file there is nothing to set aside, and a locked file is in use elsewhere;
  // both return the first error as it is.
  if (!std::filesystem::is_regular_file(file, ec) ||
      reason.find("database is locked") != std::string::npos) {
    return store;
  }
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // UTC keeps the stamp independent of the device's time zone.
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::filesystem::path aside = file;
  aside += std::string(".corrupt-") + stamp;
  std::filesystem::rename(file, aside, ec);
  if (ec) return fail(reason + "; it cannot be moved aside: " + ec.message());
  // SQLite's side files belong to the file moved aside.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path side = file;
    side += suffix;
    std::filesystem::remove(side, ec);
  }
  log.warning("settings: " + reason + "; kept as " + aside.string() +
              ", starting with default settings");
  return open(file, log);
}

SettingsStore::SettingsStore(SqliteDatabase database, Log& log)
    : database_(std::move(database)), log_(log) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::report(std::string_view what, std::string_view key, const Error& error) {
  log_.error("settings: " + std::string(what) + " \"" + std::string(key) + "\": " + error.message);
}

int SettingsStore::getInt(std::string_view key) {
  // The map's transparent comparison looks the view up without building a string.
  auto found = values_.find(key);
  if (found == values_.end() || found->second.kind != Value::Kind::Integer) return 0;
  return static_cast<int>(found->second.integer);
}

std::string SettingsStore::getString(std::string_view key) {
  auto found = values_.find(key);
  if (found == values_.end() || found->second.kind != Value::Kind::Text) return {};
  return found->second.text;
}

bool SettingsStore::hasKey(std::string_view key) { return values_.find(key) != values_.end(); }

bool SettingsStore::write(SqliteStatement& statement, std::string_view what, std::string_view key) {
  // Resets on failure too, so the next bind on this statement is not refused.
  ResetOnExit done(statement);
  auto row = statement.step();
  if (!row) report(what, key, row.error());
  return row.has_value();
}

void SettingsStore::put(std::string_view key, Value value) {
  auto found = values_.find(key);
  // Compares kind as well as content: the text "5" over the integer 5 is a change and gets
  // written, while the integer 5 again stops here without touching SQLite.
  if (found != values_.end() && found->second == value) return;
  auto& statement = statements_->put;
  auto bound = statement.bind(1, key);
  if (bound) {
    bound = value.kind == Value::Kind::Integer ? statement.bind(2, value.integer)
                                               : statement.bind(2, std::string_view(value.text));
  }
  if (!bound) {
    report("cannot write", key, bound.error());
    return;
  }
  // Returning here leaves the map with the old value, matching the file. `found` is still valid
  // below, because writing does not alter the map.
  if (!write(statement, "cannot write", key)) return;
  if (found != values_.end()) {
    found->second = std::move(value);
  } else {
    values_.emplace(std::string(key), std::move(value));
  }
}

void SettingsStore::setInt(std::string_view key, int value) {
  // The unused text stays empty, as load leaves it for integers, so equal settings compare equal
  // in put.
  put(key, Value{Value::Kind::Integer, value, {}});
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
  put(key, Value{Value::Kind::Text, 0, std::string(value)});
}

void SettingsStore::deleteKey(std::string_view key) {
  auto found = values_.find(key);
  if (found == values_.end()) return;
  auto& remove = statements_->remove;
  if (auto bound = remove.bind(1, key); !bound) {
    report("cannot delete", key, bound.error());
    return;
  }
  // The key leaves the map only once the row's deletion has succeeded.
  if (write(remove, "cannot delete", key)) values_.erase(found);
}

// Reads the file rather than the map, letting SQLite turn integers into text: 5 is listed as "5".
// If a step fails, the error is logged and the entries gathered so far are returned.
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
