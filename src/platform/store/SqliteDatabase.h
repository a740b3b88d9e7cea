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
