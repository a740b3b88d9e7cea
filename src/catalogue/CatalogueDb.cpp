/*
 * Runs the fixed catalogue statements and hands their rows back as text, either as small structs
 * or as single values. The public calls go through query() or its first-row and first-column
 * helpers, which get a connection from connectionFor() and execute the statement in run().
 * promotions() calls run() itself so that its two statements share a connection. Errors are logged
 * where they arise, in failed(), and then passed up unchanged. validate() stands apart: it needs
 * no object and checks a candidate file before it is put to use.
 */
#include "catalogue/CatalogueDb.h"

#include <utility>

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteStatement.h"
#include "platform/system/Assert.h"
#include "platform/system/Log.h"
#include "platform/system/ParseNumber.h"

namespace ovrenta {

namespace {

// These names stand for the statements in error lines, as in "catalogue version-row query failed:
// " followed by the reason.
constexpr std::string_view kVersionRow = "version-row query";
constexpr std::string_view kVersionNumber = "version-number query";
constexpr std::string_view kDeletedClients = "deleted-clients query";
constexpr std::string_view kDeletedCampaigns = "deleted-campaigns query";
constexpr std::string_view kClientByCode = "client-by-code query";
constexpr std::string_view kCampaignByCode = "campaign-by-code query";
constexpr std::string_view kPromotionCount = "promotion-count query";
constexpr std::string_view kActivePromotion = "active-promotion query";
constexpr std::string_view kClientCampaigns = "client-campaigns query";
constexpr std::string_view kCampaignTargetAddress = "campaign-target-address query";
constexpr std::string_view kCampaignVersion = "campaign-version query";
constexpr std::string_view kCampaignExtras = "campaign-extras query";
constexpr std::string_view kCampaignTargets = "campaign-targets query";
constexpr std::string_view kTargetContent = "target-content query";
constexpr std::string_view kTargetExtras = "target-extras query";
constexpr std::string_view kTargetLinks = "target-links query";

// Each row of a statement as T, built from its columns in the order the statement names them
// (every statement here names as many as T has fields).
template <typename T, std::size_t... Column>
T fromColumns(CatalogueDb::Row& row, std::index_sequence<Column...> columns) {
  // Indexing the row below does no bounds check, so a statement that names too few columns has to
  // be caught first.
  OVRENTA_ASSERT(row.size() == columns.size(), "CatalogueDb: a row has " +
                                                   std::to_string(row.size()) + " columns, not " +
                                                   std::to_string(columns.size()));
  // Columns fill the fields in declaration order. The fields are all strings, so swapping two of
  // them in a struct, or two columns in its statement, would compile and silently exchange the
  // values.
  return T{std::move(row[Column])...};
}

// Columns is given by hand at each call and has to equal both the field count of T and the column
// count of the statement. A failed query passes through with its error.
template <typename T, std::size_t Columns>
Result<std::vector<T>> as(Result<std::vector<CatalogueDb::Row>> rows) {
  OVRENTA_TRY(rows);
  std::vector<T> typed;
  typed.reserve(rows->size());
  for (auto& row : *rows) typed.push_back(fromColumns<T>(row, std::make_index_sequence<Columns>()));
  return typed;
}

// Keeps three outcomes apart: an error, success without a row, and success with a row.
template <typename T, std::size_t Columns>
Result<std::optional<T>> firstAs(Result<std::optional<CatalogueDb::Row>> row) {
  OVRENTA_TRY(row);
  if (!*row) return std::optional<T>();
  return std::optional<T>(fromColumns<T>(**row, std::make_index_sequence<Columns>()));
}

}  // namespace

CatalogueDb::CatalogueDb(std::filesystem::path file, Log& log)
    : file_(std::move(file)), log_(log) {}

// Logs the error and returns it unchanged for the caller to wrap. It is called only at the point
// of failure, and the layers above forward the error without logging, so one failure gives one
// line.
Error CatalogueDb::failed(std::string_view name, const Error& error) {
  std::string line = "catalogue ";
  line += name;
  line += " failed: ";
  line += error.message;
  log_.error(line);
  return error;
}

Result<SqliteDatabase> CatalogueDb::openFor(std::string_view name) {
  auto database = SqliteDatabase::openUntrusted(file_);
  if (!database) return std::unexpected(failed(name, database.error()));
  return database;
}

// A second call changes nothing. A failure to open is not logged here: kept_ stays null, and the
// next read opens its own connection and reports the error under its statement's name.
void CatalogueDb::keepOpen() {
  if (kept_) return;
  if (auto database = SqliteDatabase::openUntrusted(file_)) {
    kept_ = std::make_shared<SqliteDatabase>(std::move(*database));
  }
}

// The returned pointer refers either to kept_ or to the connection placed in `own`, so `own` has
// to outlive its use. Callers declare it as a local beside the pointer.
Result<SqliteDatabase*> CatalogueDb::connectionFor(std::string_view name,
                                                   std::optional<SqliteDatabase>& own) {
  if (kept_) return kept_.get();
  auto database = openFor(name);
  OVRENTA_TRY(database);
  return &own.emplace(std::move(*database));
}

Result<std::vector<CatalogueDb::Row>> CatalogueDb::run(SqliteDatabase& database,
                                                       std::string_view name, std::string_view sql,
                                                       std::span<const Parameter> parameters,
                                                       Rows rows) {
  auto statement = database.prepare(sql);
  if (!statement) return std::unexpected(failed(name, statement.error()));
  // SQLite numbers parameters from 1, so the first element of the span binds to ?1 and the second
  // to ?2.
  int index = 1;
  for (const Parameter& parameter : parameters) {
    auto bound =
        std::visit([&](const auto& value) { return statement->bind(index, value); }, parameter);
    if (!bound) return std::unexpected(failed(name, bound.error()));
    ++index;
  }

  std::vector<Row> result;
  while (true) {
    // An error, a row and the end of the rows are three different results: no value, true and
    // false.
    auto more = statement->step();
    if (!more) return std::unexpected(failed(name, more.error()));
    if (!*more) break;
    Row row;
    const int columns = statement->columnCount();
    row.reserve(static_cast<std::size_t>(columns));
    // The cells are copied out before the next step(), which moves the statement off this row.
    for (int column = 0; column < columns; ++column) row.push_back(statement->columnText(column));
    result.push_back(std::move(row));
    // Stops after one row even where the SQL has no limit, as in the version-number statement.
    if (rows == Rows::First) break;
  }
  return result;
}

Result<std::vector<CatalogueDb::Row>> CatalogueDb::query(std::string_view name,
                                                         std::string_view sql,
                                                         std::span<const Parameter> parameters,
                                                         Rows rows) {
  // Unless kept, the connection is local and the statement dies inside run(),
  // so both are gone on every return path.
  std::optional<SqliteDatabase> own;
  // `own` stays empty when a connection is kept, so returning from here does not close the shared
  // one.
  auto database = connectionFor(name, own);
  OVRENTA_TRY(database);
  return run(**database, name, sql, parameters, rows);
}

Result<std::optional<CatalogueDb::Row>> CatalogueDb::firstRow(
    std::string_view name, std::string_view sql, std::span<const Parameter> parameters) {
  auto rows = query(name, sql, parameters, Rows::First);
  OVRENTA_TRY(rows);
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

Result<std::optional<std::string>> CatalogueDb::firstValue(std::string_view name,
                                                           std::string_view sql,
                                                           std::span<const Parameter> parameters) {
  auto row = firstRow(name, sql, parameters);
  OVRENTA_TRY(row);
  // No row gives an empty optional. A row whose first column is NULL gives an optional holding
  // empty text, so callers have to tell the two apart.
  if (!*row || (*row)->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*row)->front()));
}

Result<std::vector<std::string>> CatalogueDb::firstColumns(std::string_view name,
                                                           std::string_view sql) {
  auto rows = query(name, sql, {}, Rows::All);
  OVRENTA_TRY(rows);
  std::vector<std::string> values;
  values.reserve(rows->size());
  // A row without columns still adds an empty string, so the result has one entry for each row.
  for (Row& row : *rows) values.push_back(row.empty() ? std::string() : std::move(row.front()));
  return values;
}

Result<std::vector<std::string>> CatalogueDb::versionRows() {
  return firstColumns(kVersionRow, kVersionRowQuery);
}

Result<std::optional<std::string>> CatalogueDb::versionNumber() {
  return firstValue(kVersionNumber, kVersionNumberQuery, {});
}

Result<std::vector<std::string>> CatalogueDb::deletedClients() {
  return firstColumns(kDeletedClients, kDeletedClientsQuery);
}

Result<std::vector<CatalogueDb::DeletedCampaign>> CatalogueDb::deletedCampaigns() {
  return as<DeletedCampaign, 2>(query(kDeletedCampaigns, kDeletedCampaignsQuery, {}, Rows::All));
}

Result<std::optional<CatalogueDb::ClientMatch>> CatalogueDb::clientByCode(std::string_view code) {
  // The parameter only views the caller's text. That is enough, because the statement is bound,
  // run and finalised before this returns.
  const Parameter parameters[] = {code};
  return firstAs<ClientMatch, 2>(firstRow(kClientByCode, kClientByCodeQuery, parameters));
}

Result<std::optional<CatalogueDb::CampaignMatch>> CatalogueDb::campaignByCode(
    std::string_view code) {
  const Parameter parameters[] = {code};
  return firstAs<CampaignMatch, 2>(firstRow(kCampaignByCode, kCampaignByCodeQuery, parameters));
}

Result<CatalogueDb::PromotionCheck> CatalogueDb::promotions() {
  // Declared here rather than inside query(), so the connection stays open for both statements and
  // closes when this returns.
  std::optional<SqliteDatabase> own;
  auto database = connectionFor(kPromotionCount, own);
  OVRENTA_TRY(database);

  auto counted = run(**database, kPromotionCount, kPromotionCountQuery, {}, Rows::First);
  OVRENTA_TRY(counted);
  PromotionCheck check;
  // Without a count row or column, currentCount keeps its default of 0 and the check ends below
  // with no active promotion.
  if (!counted->empty() && !counted->front().empty()) {
    const std::string& text = counted->front().front();
    // The count arrives as text, so "3" becomes 3. Text that is not a number is logged and
    // returned as a failure of the count statement, not taken as zero.
    const auto count = parseNumber<std::int32_t>(text);
    if (!count) {
      return std::unexpected(
          failed(kPromotionCount, Error{file_.string() + ": count is not a number: " + text}));
    }
    check.currentCount = *count;
  }
  if (check.currentCount <= 0) return check;

  auto active = run(**database, kActivePromotion, kActivePromotionQuery, {}, Rows::First);
  OVRENTA_TRY(active);
  // A positive count does not promise an active promotion: with two current promotions and none
  // marked activo, currentCount is 2 and active stays empty.
  if (!active->empty()) check.active = std::move(active->front());
  return check;
}

Result<std::vector<CatalogueDb::ClientCampaign>> CatalogueDb::clientCampaigns(
    std::int64_t clientId) {
  const Parameter parameters[] = {clientId};
  return as<ClientCampaign, 2>(
      query(kClientCampaigns, kClientCampaignsQuery, parameters, Rows::All));
}

Result<std::optional<std::string>> CatalogueDb::campaignTargetAddress(std::int64_t campaignId) {
  const Parameter parameters[] = {campaignId};
  // An unknown campaign gives nothing, while a known one with a NULL address gives empty text.
  return firstValue(kCampaignTargetAddress, kCampaignTargetAddressQuery, parameters);
}

Result<std::optional<std::string>> CatalogueDb::campaignVersion(std::int64_t campaignId) {
  const Parameter parameters[] = {campaignId};
  return firstValue(kCampaignVersion, kCampaignVersionQuery, parameters);
}

Result<std::vector<CatalogueDb::CampaignExtra>> CatalogueDb::campaignExtras(
    std::int64_t campaignId) {
  const Parameter parameters[] = {campaignId};
  // The 5 matches the five columns of the statement and the five fields of CampaignExtra. Adding a
  // column means changing all three.
  return as<CampaignExtra, 5>(query(kCampaignExtras, kCampaignExtrasQuery, parameters, Rows::All));
}

Result<std::vector<CatalogueDb::CampaignTarget>> CatalogueDb::campaignTargets(
    std::int64_t campaignId) {
  const Parameter parameters[] = {campaignId};
  return as<CampaignTarget, 3>(
      query(kCampaignTargets, kCampaignTargetsQuery, parameters, Rows::All));
}

Result<std::vector<CatalogueDb::TargetContent>> CatalogueDb::targetContent(
    std::int64_t campaignId, std::string_view targetName) {
  // The order matters: the campaign id binds to ?1 and the name to ?2 in the LIKE pattern.
  const Parameter parameters[] = {campaignId, targetName};
  return as<TargetContent, 4>(query(kTargetContent, kTargetContentQuery, parameters, Rows::All));
}

Result<std::vector<CatalogueDb::TargetExtra>> CatalogueDb::targetExtras(std::int64_t targetId) {
  const Parameter parameters[] = {targetId};
  return as<TargetExtra, 2>(query(kTargetExtras, kTargetExtrasQuery, parameters, Rows::All));
}

Result<std::vector<CatalogueDb::TargetLink>> CatalogueDb::targetLinks(
    std::string_view targetName) {
  // The name is bound exactly as given. Unlike in targetContent(), "%" and "_" have no special
  // meaning here.
  const Parameter parameters[] = {targetName};
  return as<TargetLink, 2>(query(kTargetLinks, kTargetLinksQuery, parameters, Rows::All));
}

// Being static it has no log, so errors go only to the caller. The connection is its own and
// closes on return, after the statements, which are declared later and so destroyed first.
Result<void> CatalogueDb::validate(const std::filesystem::path& file) {
  auto database = SqliteDatabase::openUntrusted(file);
  OVRENTA_TRY(database);
  // The viewer reads tables only; a view or trigger could make any read
  // endless or do what the schema's author liked.
  auto code = database->prepare(
      "SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') LIMIT 1");
  OVRENTA_TRY(code);
  auto found = code->step();
  OVRENTA_TRY(found);
  // One row is enough to refuse the file, hence the LIMIT 1. The message takes the kind and the
  // name from that row.
  if (*found) {
    return fail(file.string() + ": not a catalogue: it holds the " + code->columnText(0) + " \"" +
                code->columnText(1) + "\"");
  }
  // Reading the schema is what tells a SQLite file from anything else: open
  // alone succeeds on any file.
  auto statement = database->prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = 'version'");
  OVRENTA_TRY(statement);
  auto row = statement->step();
  OVRENTA_TRY(row);
  // count(*) gives a row even when nothing matches, so the value decides. The name is lower-cased
  // in the query, so "Version" and "version" both count.
  if (!*row || statement->columnInt(0) == 0) {
    return fail(file.string() + ": not a catalogue: it has no Version table");
  }
  return {};
}

}  // namespace ovrenta
