/*
 * Opens SQLite files and turns SQL text into prepared statements or runs it directly, reporting
 * failures with the file's path and SQLite's reason. The connection lives on the heap, and
 * statements and the progress handler hold its plain address, so a database object can be moved
 * while they are in use. Statements must be destroyed before their database, which closing
 * asserts. The restricted way of opening builds on the ordinary one and adds limits before handing
 * the database out.
 */
#include "platform/store/SqliteDatabase.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"
#include "platform/system/Assert.h"

namespace ovrenta {

namespace {

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly:
      return SQLITE_OPEN_READONLY;
    case OpenMode::ReadWrite:
      return SQLITE_OPEN_READWRITE;
    case OpenMode::Create:
      return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  // Reached only by a value outside the enum; the mode with the fewest rights is used.
  return SQLITE_OPEN_READONLY;
}

// Before the library's first use in the process: each connection's page cache grows a page at a
// time as pages are read, instead of starting with twenty pages' worth of memory, written whole
// when the cache is made. A start reads a few pages of each of its files.
void configureOnce() {
  static std::once_flag once;
  // SQLite accepts this setting only before it is initialised, hence the call ahead of the first
  // open. The result is dropped because a refusal merely keeps the default cache.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

}  // namespace

SqliteDatabase::SqliteDatabase(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept = default;

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed first, so its statements must already be gone.
    close();
    connection_ = std::move(other.connection_);
  }
  return *this;
}

SqliteDatabase::~SqliteDatabase() {
  close();
}

void SqliteDatabase::close() {
  // A moved-from database has no connection, and closing it does nothing.
  if (!connection_) return;
  // sqlite3_close refuses while statements are unfinalised and would leave the handle open, so the
  // count is checked first.
  OVRENTA_ASSERT(connection_->liveStatements == 0,
                 "SqliteDatabase::~SqliteDatabase: " +
                     std::to_string(connection_->liveStatements) + " statement(s) of " +
                     connection_->file.string() + " still alive");
  connection_.reset();
}

Result<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& file, OpenMode mode) {
  configureOnce();
  auto connection = std::make_unique<Connection>();
  connection->file = file;
  sqlite3* raw = nullptr;
  int code = sqlite3_open_v2(file.c_str(), &raw, openFlags(mode), nullptr);
  // sqlite hands back a handle even when opening fails; own it at once.
  connection->handle.reset(raw);
  if (code != SQLITE_OK) {
    // Copied into a string because the message belongs to the handle, which closes on return.
    // Without a handle, as when memory runs out, the text comes from the code alone.
    std::string reason = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code);
    return fail(file.string() + ": cannot open database: " + reason);
  }
  sqlite3_extended_result_codes(raw, 1);
  return SqliteDatabase(std::move(connection));
}

namespace {
constexpr int kProgressInterval = 1000;

// SQLite calls this about every kProgressInterval virtual-machine steps, and a result other than
// zero interrupts the running statement. With 2500 steps left, the count goes to 1500, 500 and
// -500, so the third call stops it.
int spendSteps(void* context) {
  auto* connection = static_cast<SqliteDatabase::Connection*>(context);
  connection->stepsLeft -= kProgressInterval;
  return connection->stepsLeft <= 0 ? 1 : 0;
}
}  // namespace

Result<SqliteDatabase> SqliteDatabase::openUntrusted(const std::filesystem::path& file) {
  auto database = open(file, OpenMode::ReadOnly);
  if (!database) return database;
  Connection& connection = *database->connection_;
  sqlite3* raw = connection.handle.get();
  int off = 0;
  int on = 1;
  // The first setting keeps the file's own schema from using functions and virtual tables not
  // marked harmless; the second turns off SQL features that can deliberately corrupt a database.
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, off, nullptr) != SQLITE_OK ||
      sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, on, nullptr) != SQLITE_OK) {
    return fail(file.string() + ": cannot open defensively: " + sqlite3_errmsg(raw));
  }
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kUntrustedMaxLength);
  connection.budgeted = true;
  connection.stepsLeft = kUntrustedProgressSteps;
  // The handler keeps the address of the heap-held connection, which stays the same when the
  // database is moved to the caller.
  sqlite3_progress_handler(raw, kProgressInterval, spendSteps, &connection);
  return database;
}

Result<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
  // Each statement has a budget of its own.
  connection_->stepsLeft = kUntrustedProgressSteps;
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so the view needs no terminating NUL. Only the first statement in the
  // text is compiled.
  int code = sqlite3_prepare_v2(connection_->handle.get(), sql.data(), static_cast<int>(sql.size()),
                                &raw, nullptr);
  SqliteStatement statement(connection_.get(), raw);
  if (code != SQLITE_OK) {
    return fail(connection_->file.string() + ": " + sqlite3_errmsg(connection_->handle.get()) +
                " in: " + std::string(sql));
  }
  // SQLite reports success with no statement for text that is empty or holds only comments.
  if (raw == nullptr) {
    return fail(connection_->file.string() + ": no statement in: " + std::string(sql));
  }
  return statement;
}

Result<void> SqliteDatabase::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated text, which a view does not promise. Unlike prepare, it
  // runs every statement in it.
  std::string text(sql);
  char* message = nullptr;
  int code = sqlite3_exec(connection_->handle.get(), text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it.
    std::string reason = message != nullptr ? message : sqlite3_errmsg(connection_->handle.get());
    sqlite3_free(message);
    return fail(connection_->file.string() + ": " + reason + " in: " + text);
  }
  return {};
}

const std::filesystem::path& SqliteDatabase::file() const {
  return connection_->file;
}

}  // namespace ovrenta
