#pragma once

// Internal to the store library: what SqliteDatabase and SqliteStatement share.

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "platform/store/SqliteDatabase.h"

namespace ovrenta {

struct SqliteDatabase::Connection {
  struct Closer {
    void operator()(sqlite3* handle) const { sqlite3_close(handle); }
  };

  std::unique_ptr<sqlite3, Closer> handle;
  std::filesystem::path file;
  int liveStatements = 0;
  // With a progress budget: the virtual-machine steps the current statement
  // may still take, counted down by the progress handler.
  bool budgeted = false;
  long long stepsLeft = 0;
};

}  // namespace ovrenta
