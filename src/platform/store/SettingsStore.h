#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteStatement.h"
#include "platform/system/Error.h"
#include "platform/system/Log.h"

namespace ovrenta {

// The persisted key-value store of integers and texts that every screen
// shares (settings.db in the private data folder). Each key holds either an
// integer or a text; reading it as the other kind gives the empty value, as
// an absent key does. Every write is committed and synced before it returns,
// so a crash right after a write keeps it. Failures go to the log as error
// lines and the store keeps going; a write that failed leaves the value as it was.
//
// The keys are read once, when the store opens, and every read is answered
// from memory; a write that would change nothing (a key deleted that is not
// there, a value set that is there already) does not touch the file. One
// process keeps the store: what another writes to the file while it is open
// is not seen.
class SettingsStore {
 public:
  // Creates the file when missing; the folder must exist.
  static Result<std::unique_ptr<SettingsStore>> open(const std::filesystem::path& file, Log& log);
  // As open(), but a file that cannot be used as the store (not SQLite, damaged,
  // a foreign schema) is kept aside as "<file>.corrupt-YYYYMMDD-HHMMSS" with a
  // warning line, and an empty store takes its place. A store another process
  // holds locked is an error, never moved.
  static Result<std::unique_ptr<SettingsStore>> openOrSetAside(const std::filesystem::path& file,
                                                               Log& log);

  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Absent or a text value: 0.
  int getInt(std::string_view key);
  // Absent or an integer value: "".
  std::string getString(std::string_view key);
  void setInt(std::string_view key, int value);
  void setString(std::string_view key, std::string_view value);
  bool hasKey(std::string_view key);
  void deleteKey(std::string_view key);
  // Every key with its value as text, sorted by key (byte order).
  std::vector<std::pair<std::string, std::string>> all();

  const std::filesystem::path& file() const { return database_.file(); }

 private:
  struct Statements;
  // A key's value as the file holds it: an integer, a text, or something else
  // (a real, a blob, a null), which reads as neither.
  struct Value {
    enum class Kind { Integer, Text, Other } kind = Kind::Other;
    std::int64_t integer = 0;
    std::string text;
    bool operator==(const Value&) const = default;
  };
  SettingsStore(SqliteDatabase database, Log& log);

  // Reads every key into values_.
  Result<void> load();
  // Runs a prepared write (already bound); false, with an error line, when it failed.
  bool write(SqliteStatement& statement, std::string_view what, std::string_view key);
  // Stores `value` under `key` unless it is there already.
  void put(std::string_view key, Value value);
  void report(std::string_view what, std::string_view key, const Error& error);

  SqliteDatabase database_;
  Log& log_;
  std::map<std::string, Value, std::less<>> values_;
  // Declared after the database so they are finalised before it closes.
  std::unique_ptr<Statements> statements_;
};

}  // namespace ovrenta
