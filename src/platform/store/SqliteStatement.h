#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/store/SqliteDatabase.h"
#include "platform/system/Error.h"

struct sqlite3_stmt;

namespace ovrenta {

// A compiled statement of one SqliteDatabase. Move-only; finalised in the
// destructor, which must run before the database closes.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters are 1-based, as in the SQL text ("?1" or the n-th "?").
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, std::string_view text);

  // True when a row is ready to read; false when the statement has finished.
  Result<bool> step();

  int columnCount() const;
  // The value's standard text form: an integer gives its decimal digits, a
  // real SQLite's text for it, text itself, NULL the empty text.
  std::string columnText(int column) const;
  std::int64_t columnInt(int column) const;

  // Rewinds to run again; bound values are kept.
  Result<void> reset();

 private:
  friend class SqliteDatabase;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };

  SqliteStatement(SqliteDatabase::Connection* connection, sqlite3_stmt* statement);
  void release();
  Error failure(std::string_view what) const;

  SqliteDatabase::Connection* connection_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace ovrenta
