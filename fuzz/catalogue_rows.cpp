// Catalogue rows as a hostile server might publish them: the catalogue's
// tables with untyped columns, filled with values of any type (NULL, numbers,
// text that is not UTF-8, blobs) chosen by the input, then read through every
// CatalogueDb query. Each must give rows or an error that says why.

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "catalogue/CatalogueDb.h"
#include "platform/system/Log.h"

namespace {

// One table to create: its name and its columns, in the order in which row values are bound. Both
// are pasted unquoted into the SQL, so they must be plain identifiers.
struct Table {
  const char* name;
  std::vector<const char*> columns;
};

// The order of tables and columns is also the input format: moving or adding one shifts the
// meaning of every later byte, in the seeds below and in any saved corpus.
const std::vector<Table>& tables() {
  static const std::vector<Table> all = {
      {"Empresa", {"id", "nombre", "codigo", "deleted"}},
      {"Campana", {"id", "idEmpresa", "nombre", "codigo", "deleted", "version", "urlTarget"}},
      {"Target", {"id", "idcampana", "nombre", "tipo", "asset", "transparente"}},
      {"Extras", {"id", "TargetID", "CampaignID", "Tipo", "Asset", "Propiedad"}},
      {"Publicidad",
       {"id", "nombre", "imagen", "descripcion", "orden", "codigo", "activo", "vencimiento_ini",
        "vencimiento_fin"}},
      {"Version", {"number"}},
  };
  return all;
}

// Takes bytes from the front of the input; zeros once it runs out.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  // Running dry needs no error path: a zero byte reads as no rows, NULL or an empty text, so a
  // short input still gives a complete set of tables.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string text() {
    std::string out(byte() % 24, '\0');
    for (auto& c : out) c = static_cast<char>(byte());
    return out;
  }
};

// The first byte picks the kind, the next ones the value. Kind 1 with byte 255 binds -1; kind 3
// with byte 9 binds 3.0.
void bindValue(sqlite3_stmt* statement, int index, Input& in) {
  switch (in.byte() % 6) {
    case 0: sqlite3_bind_null(statement, index); break;
    case 1: sqlite3_bind_int64(statement, index, static_cast<std::int8_t>(in.byte())); break;
    case 2: {
      std::int64_t value = 0;
      // Most significant byte first: 1 to 8 give 0x0102030405060708.
      for (int i = 0; i < 8; ++i) value = value << 8 | in.byte();
      sqlite3_bind_int64(statement, index, value);
      break;
    }
    case 3: sqlite3_bind_double(statement, index, static_cast<std::int8_t>(in.byte()) / 3.0); break;
    case 4: {
      const auto text = in.text();
      // SQLite must copy the bytes, as `text` is gone before the statement is stepped. The
      // explicit size keeps zero bytes inside the text.
      sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
      break;
    }
    default: {
      const auto blob = in.text();
      sqlite3_bind_blob(statement, index, blob.data(), static_cast<int>(blob.size()),
                        SQLITE_TRANSIENT);
    }
  }
}

// Builds the file afresh from the input, and leaves `in` just past the last row for the caller to
// read on.
bool writeCatalogue(const std::string& file, Input& in) {
  // Tables left by the previous input would make CREATE TABLE fail and mix old rows with new.
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // A failed open can still hand back a handle that has to be closed.
    sqlite3_close(db);
    return false;
  }
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
               nullptr);
  for (const auto& table : tables()) {
    std::string create = std::string("CREATE TABLE ") + table.name + "(";
    std::string insert = std::string("INSERT INTO ") + table.name + " VALUES(";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      // With no declared type a column has no affinity, so the text "0" stays text instead of
      // turning into a number.
      create += (i ? ", " : "") + std::string(table.columns[i]);
      insert += i ? ", ?" : "?";
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr);
    // Zero to three rows.
    for (int row = in.byte() % 4; row > 0; --row) {
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        bindValue(statement, static_cast<int>(i + 1), in);
      }
      sqlite3_step(statement);
      // Parameters can't be bound again until the statement is reset.
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Closing fails while a statement is still open, hence the finalize for each table.
  return sqlite3_close(db) == SQLITE_OK;
}

// An error with a message is a fair answer to bad rows; one without aborts, which the fuzzer
// records as a crash.
void check(const auto& result) {
  if (!result && result.error().message.empty()) std::abort();
}

std::string encode(std::initializer_list<std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

ovrenta::fuzz::Seeds seeds() {
  // One live client "luna" (id 1) with campaign 10, a target and a link.
  return {
      encode({1, 1, 1, 4, 4, 'L', 'u', 'n', 'a', 4, 4, 'l', 'u', 'n', 'a', 1, 0,
              1, 1, 10, 1, 1, 4, 2, 'S', 'p', 4, 2, 's', 'p', 1, 0, 1, 1, 4, 0,
              1, 1, 100, 1, 10, 4, 1, 'p', 4, 5, 'i', 'm', 'a', 'g', 'e', 4, 1, 'a', 4, 1, '0',
              1, 1, 1, 1, 100, 1, 10, 4, 4, 'L', 'i', 'n', 'k', 4, 1, 'w', 4, 1, 'u',
              0, 1, 1, 5}),
      encode({3, 0, 0, 0, 0, 5, 3, 'x', 'y', 'z', 2, 1, 2, 3, 4, 5, 6, 7, 8, 3, 9}),
  };
}

}  // namespace

OVRENTA_FUZZ_SEEDS(seeds())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto file = ovrenta::fuzz::scratchFile("ovrenta.db").string();
  static ovrenta::Log log;
  log.silence();
  Input in{data, size};
  if (!writeCatalogue(file, in)) return 0;
  // Same range as the small integers in the rows, -128 to 127, so that lookups have a fair chance
  // of a match.
  const std::int64_t id = static_cast<std::int8_t>(in.byte());
  const std::string code = in.text();
  ovrenta::CatalogueDb catalogue(file, log);
  check(ovrenta::CatalogueDb::validate(file));
  check(catalogue.versionRows());
  check(catalogue.versionNumber());
  check(catalogue.deletedClients());
  check(catalogue.deletedCampaigns());
  check(catalogue.clientByCode(code));
  check(catalogue.campaignByCode(code));
  check(catalogue.promotions());
  check(catalogue.clientCampaigns(id));
  check(catalogue.campaignTargetAddress(id));
  check(catalogue.campaignVersion(id));
  check(catalogue.campaignExtras(id));
  check(catalogue.campaignTargets(id));
  check(catalogue.targetContent(id, code));
  check(catalogue.targetExtras(id));
  check(catalogue.targetLinks(code));
  return 0;
}
