#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/system/Error.h"

struct sqlite3;

namespace ovrenta {

enum class OpenMode { ReadOnly, ReadWrite, Create };

class SqliteStatement;

// One connection to one SQLite file. Move-only; the connection is closed in
// the destructor, so a caller that keeps no database object holds no handle
// on the file (the catalogue is deleted and replaced between queries).
// Statements borrow the connection and must be gone before it closes: the
// destructor aborts when one is still alive, because sqlite3_close would
// otherwise fail and leave the file open.
class SqliteDatabase {
 public:
  // ReadOnly and ReadWrite need an existing file; Create makes it when missing.
  static Result<SqliteDatabase> open(const std::filesystem::path& file, OpenMode mode);
  // Read-only, for a file that came from outside: its schema is not trusted
  // (functions with side effects are refused in views and triggers), defensive
  // mode forbids writes to the schema and other ways of corrupting the file, a
  // value may be at most kUntrustedMaxLength bytes, and each statement is
  // interrupted after kUntrustedProgressSteps steps of the virtual machine,
  // so a hostile file gives errors, never a hang.
  static Result<SqliteDatabase> openUntrusted(const std::filesystem::path& file);
  static constexpr int kUntrustedMaxLength = 4 << 20;
  static constexpr long long kUntrustedProgressSteps = 50'000'000;

  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  // Compiles the first statement of `sql`.
  Result<SqliteStatement> prepare(std::string_view sql);
  // Runs every statement of `sql` in turn, discarding rows; for writers and fixtures.
  Result<void> exec(std::string_view sql);

  const std::filesystem::path& file() const;

  // The state a statement points back to; kept on the heap so that moving
  // the database does not invalidate its statements.
  struct Connection;

 private:
  explicit SqliteDatabase(std::unique_ptr<Connection> connection);
  void close();

  std::unique_ptr<Connection> connection_;
};

}  // namespace ovrenta
