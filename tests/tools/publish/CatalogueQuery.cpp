/*
 * Runs one SQL statement against a catalogue file and collects the result as text, so tests can
 * compare it with literal rows. Opening, preparing, binding and stepping follow in that order, and
 * the first failure ends the call.
 */
#include "CatalogueQuery.h"

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteStatement.h"

namespace ovrenta::test {

Rows queryCatalogue(const std::filesystem::path& file, const std::string& sql,
                    const std::vector<Parameter>& parameters) {
  auto database = SqliteDatabase::open(file, OpenMode::ReadOnly);
  if (!database) return {{"error: " + database.error().message}};
  auto statement = database->prepare(sql);
  if (!statement) return {{"error: " + statement.error().message}};
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // SQLite counts parameters from 1: parameters[0] is bound to ?1.
    const int index = static_cast<int>(i) + 1;
    auto bound =
        std::holds_alternative<std::int64_t>(parameters[i])
            ? statement->bind(index, std::get<std::int64_t>(parameters[i]))
            : statement->bind(index, std::string_view(std::get<std::string>(parameters[i])));
    if (!bound) return {{"error: " + bound.error().message}};
  }
  Rows rows;
  while (true) {
    auto row = statement->step();
    // A step ends in an error, in false after the last row, or in true with a row to read. An
    // error partway drops the rows gathered so far.
    if (!row) return {{"error: " + row.error().message}};
    if (!*row) break;
    std::vector<std::string> values;
    for (int column = 0; column < statement->columnCount(); ++column) {
      values.push_back(statement->columnText(column));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

}  // namespace ovrenta::test
