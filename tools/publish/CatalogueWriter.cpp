/*
 * Turns the rows collected in a CatalogueWriter into an SQLite file. write() opens a temporary
 * database, and writeRows() creates the tables and fills them one after another inside a single
 * transaction, sending each row through an Insert. The first failure ends the run and travels back
 * as a Result, with the target file left as it was. Only after the commit, with the database
 * closed, does the temporary take the target's name.
 */
#include "publish/CatalogueWriter.h"

#include <system_error>

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteStatement.h"
#include "publish/FileBytes.h"

namespace ovrenta {

namespace {

// `number` has no declared type, so a version written as text ("07") stays
// text instead of being turned into 7 by an INTEGER column.
constexpr const char* kSchema = R"sql(
CREATE TABLE Empresa (
  id INTEGER PRIMARY KEY,
  nombre TEXT NOT NULL,
  codigo TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE Campana (
  id INTEGER PRIMARY KEY,
  idEmpresa INTEGER NOT NULL,
  nombre TEXT NOT NULL,
  codigo TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  urlTarget TEXT NOT NULL DEFAULT ''
);
CREATE TABLE Target (
  id INTEGER PRIMARY KEY,
  idcampana INTEGER NOT NULL,
  nombre TEXT NOT NULL,
  tipo TEXT NOT NULL,
  asset TEXT NOT NULL,
  transparente TEXT NOT NULL DEFAULT '0'
);
CREATE TABLE Extras (
  id INTEGER PRIMARY KEY,
  TargetID INTEGER NOT NULL,
  CampaignID INTEGER NOT NULL,
  Tipo TEXT NOT NULL,
  Asset TEXT NOT NULL,
  Propiedad TEXT NOT NULL DEFAULT '0'
);
CREATE TABLE Publicidad (
  id INTEGER PRIMARY KEY,
  nombre TEXT NOT NULL DEFAULT '',
  imagen TEXT NOT NULL,
  descripcion TEXT NOT NULL DEFAULT '',
  orden INTEGER NOT NULL DEFAULT 0,
  codigo TEXT NOT NULL,
  activo INTEGER NOT NULL DEFAULT 1,
  vencimiento_ini TEXT,
  vencimiento_fin TEXT
);
CREATE TABLE Version (
  number
);
)sql";

// Binds values to ?1, ?2, ... in order and runs the statement once.
class Insert {
 public:
  // One Insert serves one row: its count of bound values starts at 0 and is never set back.
  explicit Insert(SqliteStatement& statement) : statement_(statement) {}

  Insert& operator<<(std::int64_t value) {
    // The index moves before the bind, and after a failure no later value is tried, so index_
    // stays on the one that failed. If the third bind fails, run() reports value 3.
    if (ok_) ok_ = statement_.bind(++index_, value).has_value();
    return *this;
  }
  Insert& operator<<(const std::string& value) {
    if (ok_) ok_ = statement_.bind(++index_, std::string_view(value)).has_value();
    return *this;
  }

  Result<void> run() {
    if (!ok_) {
      return fail("cannot bind value " + std::to_string(index_));
    }
    auto stepped = statement_.step();
    OVRENTA_TRY(stepped);
    // SQLite takes new values only on a statement that has been reset, and the table loops in
    // writeRows() reuse one statement for all their rows.
    return statement_.reset();
  }

 private:
  SqliteStatement& statement_;
  int index_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string CatalogueWriter::versionText() const {
  // A new writer gives "1", setVersion(7) gives "7" and setVersionText("07") gives "07". An empty
  // text looks the same here as no version, though write() still stores a row for it.
  if (!version_) return {};
  if (const auto* number = std::get_if<std::int64_t>(&*version_)) return std::to_string(*number);
  return std::get<std::string>(*version_);
}

namespace {

// The version comes as the variant itself because versionText() would hide whether 7 was set as a
// number or as text, and the two are stored differently.
Result<void> writeRows(SqliteDatabase& database, const CatalogueWriter& catalogue,
                       const std::optional<std::variant<std::int64_t, std::string>>& version) {
  if (auto made = database.exec(kSchema); !made) return made;
  {
    auto statement = database.prepare("INSERT INTO Empresa VALUES (?1, ?2, ?3, ?4)");
    OVRENTA_TRY(statement);
    for (const auto& row : catalogue.clients()) {
      Insert insert(*statement);
      // The VALUES lists name no columns, so the order of these values must follow the column
      // order in kSchema. Swapping two text values, such as nombre and codigo, would raise no
      // error.
      insert << row.id << row.nombre << row.codigo << std::int64_t{row.deleted};
      if (auto done = insert.run(); !done) return done;
    }
  }
  {
    auto statement = database.prepare("INSERT INTO Campana VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    OVRENTA_TRY(statement);
    for (const auto& row : catalogue.campaigns()) {
      Insert insert(*statement);
      insert << row.id << row.idEmpresa << row.nombre << row.codigo << std::int64_t{row.deleted}
             << row.version << row.urlTarget;
      if (auto done = insert.run(); !done) return done;
    }
  }
  {
    auto statement = database.prepare("INSERT INTO Target VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    OVRENTA_TRY(statement);
    for (const auto& row : catalogue.targets()) {
      Insert insert(*statement);
      insert << row.id << row.idcampana << row.nombre << row.tipo << row.asset << row.transparente;
      if (auto done = insert.run(); !done) return done;
    }
  }
  {
    auto statement = database.prepare("INSERT INTO Extras VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    OVRENTA_TRY(statement);
    for (const auto& row : catalogue.extras()) {
      Insert insert(*statement);
      insert << row.id << row.targetId << row.campaignId << row.tipo << row.asset << row.propiedad;
      if (auto done = insert.run(); !done) return done;
    }
  }
  for (const auto& row : catalogue.promotions()) {
    // The store binds no NULL, so a missing date is written as a literal.
    const std::string sql =
        std::string("INSERT INTO Publicidad VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ") +
        (row.vencimientoIni ? "?8" : "NULL") + ", " + (row.vencimientoFin ? "?9" : "NULL") + ")";
    // The SQL depends on which dates this row has, so it is prepared anew for each promotion.
    auto statement = database.prepare(sql);
    OVRENTA_TRY(statement);
    Insert insert(*statement);
    insert << row.id << row.nombre << row.imagen << row.descripcion << row.orden << row.codigo
           << std::int64_t{row.activo};
    if (row.vencimientoIni) insert << *row.vencimientoIni;
    if (row.vencimientoFin) {
      // Seven values are bound by now, so the next << would go to ?8. With only an end date the
      // SQL holds NULL in that place and the date belongs to ?9, so it is bound by number, past
      // the Insert's own count.
      if (!row.vencimientoIni) {
        // ?9 is the ninth parameter whatever comes before it.
        if (auto bound = statement->bind(9, std::string_view(*row.vencimientoFin)); !bound) {
          return bound;
        }
      } else {
        insert << *row.vencimientoFin;
      }
    }
    if (auto done = insert.run(); !done) return done;
  }
  // Without a version the table still exists but holds no row.
  if (version) {
    auto statement = database.prepare("INSERT INTO Version VALUES (?1)");
    OVRENTA_TRY(statement);
    Insert insert(*statement);
    if (const auto* number = std::get_if<std::int64_t>(&*version)) {
      insert << *number;
    } else {
      insert << std::get<std::string>(*version);
    }
    if (auto done = insert.run(); !done) return done;
  }
  return {};
}

}  // namespace

Result<void> CatalogueWriter::write(const std::filesystem::path& file) const {
  std::error_code error;
  // A bare file name has an empty parent path, so there is no folder to make.
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
      return fail(file.string() + ": cannot make its folder: " + error.message());
    }
  }
  // Named as every other temporary of the tree, so that a later build removes it when this
  // run is cut short.
  const auto temporary = temporaryFor(file);
  // A temporary left by an earlier run would still hold its tables, and CREATE TABLE would fail on
  // them. Having no such file is not an error.
  std::filesystem::remove(temporary, error);
  {
    auto database = SqliteDatabase::open(temporary, OpenMode::Create);
    OVRENTA_TRY(database);
    auto written = database->exec("BEGIN");
    // Each step runs only if the one before it succeeded, so a failed row is never followed by
    // COMMIT.
    if (written) written = writeRows(*database, *this, version_);
    if (written) written = database->exec("COMMIT");
    if (!written) {
      // The unfinished file is deleted rather than rolled back, and the message names the target
      // file, which the caller knows, not the temporary.
      std::filesystem::remove(temporary, error);
      return fail(file.string() + ": " + written.error().message);
    }
  }
  // The block above has ended, so the database is closed before its file is renamed. The call also
  // overwrites whatever the earlier remove left in error.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return fail(file.string() + ": cannot replace: " + error.message());
  }
  return {};
}

}  // namespace ovrenta
