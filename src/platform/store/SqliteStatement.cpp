/*
 * Runs a compiled statement: bind the values, step() through the rows, read columns while a row is
 * ready, then reset() to run it again. The object owns the SQLite statement but only borrows the
 * Connection, whose liveStatements it raises on construction and lowers on release, so the
 * database can tell whether it may close.
 */
#include "platform/store/SqliteStatement.h"

#include <string>
#include <utility>

#include "platform/store/SqliteConnection.h"

namespace ovrenta {

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

SqliteStatement::SqliteStatement(SqliteDatabase::Connection* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {
  ++connection_->liveStatements;
}

// Takes over the other's place in the count, so liveStatements stays as it is; the null left in
// other.connection_ keeps its release() from lowering it again.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statement_(std::move(other.statement_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    release();
    connection_ = std::exchange(other.connection_, nullptr);
    statement_ = std::move(other.statement_);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  release();
}

void SqliteStatement::release() {
  // Finalised before the count drops, so a count of 0 means no counted statement is still open in
  // SQLite.
  statement_.reset();
  if (connection_ != nullptr) {
    --connection_->liveStatements;
    connection_ = nullptr;
  }
}

Error SqliteStatement::failure(std::string_view what) const {
  std::string message = connection_->file.string() + ": ";
  // sqlite3_errmsg describes the latest call on the connection, so failure() has to run before
  // another SQLite call is made there.
  message += sqlite3_errmsg(connection_->handle.get());
  message += what;
  message += " in: ";
  message += sqlite3_sql(statement_.get());
  return Error{std::move(message)};
}

Result<void> SqliteStatement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
    return std::unexpected(failure(" (parameter " + std::to_string(index) + ")"));
  }
  return {};
}

Result<void> SqliteStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step().
  if (sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return std::unexpected(failure(" (parameter " + std::to_string(index) + ")"));
  }
  return {};
}

Result<bool> SqliteStatement::step() {
  int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(failure(""));
}

int SqliteStatement::columnCount() const {
  return sqlite3_column_count(statement_.get());
}

std::string SqliteStatement::columnText(int column) const {
  auto* text = sqlite3_column_text(statement_.get(), column);
  if (text == nullptr) return {};
  // Asked after sqlite3_column_text, since the conversion to text can change the size.
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
  return std::string(reinterpret_cast<const char*>(text), size);
}

std::int64_t SqliteStatement::columnInt(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

Result<void> SqliteStatement::reset() {
  // After a failed step(), sqlite3_reset returns that step's error again, so an error here need
  // not mean that the rewind failed.
  if (sqlite3_reset(statement_.get()) != SQLITE_OK) {
    return std::unexpected(failure(""));
  }
  return {};
}

}  // namespace ovrenta
