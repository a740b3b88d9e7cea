#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

class Log;
class SqliteDatabase;

// Read access to the catalogue file (ovrenta.db). The file is replaced whole
// whenever the server publishes a new catalogue, so no call keeps anything
// open: each one opens its own read-only connection, reads what it needs and
// finalises the statement and closes the connection before returning, on
// every path. Values are read by column position in their text form
// (integers as decimal digits, NULL as empty text).
//
// One exception: keepOpen() holds a single connection for every later call of
// that object, for a run of reads made together while the file stays in place
// (the checks of a start), and the connection closes with the object.
//
// A statement that fails (no file, not a catalogue, a missing table or
// column) writes one error line naming the statement and the reason, and the
// call returns that error; the caller abandons what it was doing.
class CatalogueDb {
 public:
  using Row = std::vector<std::string>;

  // Rows of the statements below, column by column.
  struct DeletedCampaign {  // a withdrawn campaign of a live client
    std::string clientId;
    std::string campaignId;
    bool operator==(const DeletedCampaign&) const = default;
  };
  struct ClientMatch {  // a client found by its code
    std::string id;
    std::string name;
    bool operator==(const ClientMatch&) const = default;
  };
  struct CampaignMatch {  // a campaign found by its code
    std::string id;
    std::string clientId;
    bool operator==(const CampaignMatch&) const = default;
  };
  struct ClientCampaign {  // a live campaign of a client
    std::string id;
    std::string name;
    bool operator==(const ClientCampaign&) const = default;
  };
  struct CampaignExtra {  // an extra of a campaign, links included
    std::string id;
    std::string targetId;
    std::string asset;
    std::string property;
    std::string campaignId;
    bool operator==(const CampaignExtra&) const = default;
  };
  struct CampaignTarget {  // a target of a campaign
    std::string id;
    std::string type;
    std::string asset;
    bool operator==(const CampaignTarget&) const = default;
  };
  struct TargetContent {  // what a tracked target shows
    std::string id;
    std::string type;
    std::string asset;
    std::string transparent;
    bool operator==(const TargetContent&) const = default;
  };
  struct TargetExtra {  // a video extra of a target
    std::string asset;
    std::string property;
    bool operator==(const TargetExtra&) const = default;
  };
  struct TargetLink {  // a link button of a target: its picture and its address
    std::string asset;
    std::string url;
    bool operator==(const TargetLink&) const = default;
  };

  // The result of the promotion check: how many promotions are current
  // today (active or not), and the first current active one, read whole
  // (`SELECT *`: its columns in the order of the table).
  struct PromotionCheck {
    std::int32_t currentCount = 0;
    std::optional<Row> active;
  };

  // The statements, for callers that log what they run. Values are always
  // bound, never spliced into the text.
  static constexpr std::string_view kVersionRowQuery = "SELECT * FROM version limit 1";
  static constexpr std::string_view kVersionNumberQuery = "select number from Version";
  static constexpr std::string_view kDeletedClientsQuery = "select id from Empresa where deleted=1";
  static constexpr std::string_view kDeletedCampaignsQuery =
      "select c.idempresa,c.id from Campana as c inner join empresa as a on c.idEmpresa=a.id  "
      "where c.deleted=1 and a.deleted=0 ";
  static constexpr std::string_view kClientByCodeQuery =
      "SELECT id, nombre FROM Empresa WHERE LOWER(codigo) = ?1 AND deleted = 0";
  static constexpr std::string_view kCampaignByCodeQuery =
      "SELECT id, idEmpresa FROM Campana WHERE LOWER(codigo) = ?1 AND deleted = 0";
  static constexpr std::string_view kPromotionCountQuery =
      "SELECT count(*) FROM Publicidad where date('now')>=date(vencimiento_ini) and "
      "date('now')<=date(vencimiento_fin) limit 1";
  static constexpr std::string_view kActivePromotionQuery =
      "SELECT * FROM Publicidad where activo=1 and date('now')>=date(vencimiento_ini) and "
      "date('now')<=date(vencimiento_fin) limit 1";
  static constexpr std::string_view kClientCampaignsQuery =
      "SELECT id, nombre FROM Campana WHERE idEmpresa = ?1 AND deleted = 0";
  static constexpr std::string_view kCampaignTargetAddressQuery =
      "SELECT urlTarget FROM Campana WHERE id = ?1";
  static constexpr std::string_view kCampaignVersionQuery =
      "SELECT version FROM Campana WHERE id = ?1";
  static constexpr std::string_view kCampaignExtrasQuery =
      "SELECT id, TargetID, Asset, Propiedad, CampaignID FROM Extras WHERE CampaignID = ?1";
  static constexpr std::string_view kCampaignTargetsQuery =
      "SELECT id, tipo, asset FROM Target WHERE idcampana = ?1";
  // The tracked name may occur anywhere in nombre; "%" and "_" in the name
  // act as wildcards too, and ASCII letters match in either case.
  static constexpr std::string_view kTargetContentQuery =
      "SELECT id, tipo, asset, transparente FROM Target WHERE idcampana = ?1 AND nombre LIKE '%' "
      "|| ?2 || '%'";
  // "Link" is compared exactly (BINARY even if the server declared the
  // column otherwise); every other value, NULL included, is an extra video.
  static constexpr std::string_view kTargetExtrasQuery =
      "SELECT asset, propiedad FROM Extras WHERE Tipo IS NOT 'Link' COLLATE BINARY AND "
      "TargetID = ?1";
  // Not limited to one campaign; the target name is matched exactly.
  static constexpr std::string_view kTargetLinksQuery =
      "SELECT Extras.Asset, Extras.Propiedad FROM Extras INNER JOIN Target ON Target.id = "
      "Extras.TargetID WHERE Extras.Tipo = 'Link' COLLATE BINARY AND Target.nombre = ?1 COLLATE "
      "BINARY";

  CatalogueDb(std::filesystem::path file, Log& log);

  const std::filesystem::path& file() const { return file_; }

  // Opens the one connection the calls that follow share. When it cannot be
  // opened, each call opens its own as before and reports what failed.
  void keepOpen();

  // First column of each row of `SELECT * FROM version`: the version is
  // expected in the first column, whatever the table calls it.
  Result<std::vector<std::string>> versionRows();
  // `number` of the first Version row; nothing when the table is empty.
  Result<std::optional<std::string>> versionNumber();
  // Ids of withdrawn clients.
  Result<std::vector<std::string>> deletedClients();
  // (client id, campaign id) of withdrawn campaigns whose client is live; a
  // withdrawn client's campaigns go with the client.
  Result<std::vector<DeletedCampaign>> deletedCampaigns();

  // `code` is already trimmed and lower-cased; the stored code is lower-cased
  // by SQLite (ASCII letters only), so accents and inner blanks must match.
  // First live match: (id, nombre) of a client, (id, idEmpresa) of a campaign.
  Result<std::optional<ClientMatch>> clientByCode(std::string_view code);
  Result<std::optional<CampaignMatch>> campaignByCode(std::string_view code);

  // Both promotion statements on one connection; the active promotion is
  // looked up only when some promotion is current.
  Result<PromotionCheck> promotions();

  // (id, nombre) of the client's live campaigns, in the order SQLite gives.
  Result<std::vector<ClientCampaign>> clientCampaigns(std::int64_t clientId);
  // urlTarget and version of the campaign; nothing when no such campaign.
  Result<std::optional<std::string>> campaignTargetAddress(std::int64_t campaignId);
  Result<std::optional<std::string>> campaignVersion(std::int64_t campaignId);
  // (id, TargetID, Asset, Propiedad, CampaignID) of every extra of the
  // campaign, links included.
  Result<std::vector<CampaignExtra>> campaignExtras(std::int64_t campaignId);
  // (id, tipo, asset) of the campaign's targets.
  Result<std::vector<CampaignTarget>> campaignTargets(std::int64_t campaignId);
  // (id, tipo, asset, transparente) of the campaign's targets whose nombre
  // contains `targetName`.
  Result<std::vector<TargetContent>> targetContent(std::int64_t campaignId,
                                                   std::string_view targetName);
  // (asset, propiedad) of the target's extras that are not links.
  Result<std::vector<TargetExtra>> targetExtras(std::int64_t targetId);
  // (Asset, Propiedad) of the link extras of every target named `targetName`.
  Result<std::vector<TargetLink>> targetLinks(std::string_view targetName);

  // Checks that `file` is a SQLite database holding a Version table and no
  // view or trigger; a downloaded replacement must pass before it takes the
  // place of the catalogue in use. Every connection to a catalogue is opened
  // as an untrusted file (SqliteDatabase::openUntrusted).
  static Result<void> validate(const std::filesystem::path& file);

 private:
  using Parameter = std::variant<std::int64_t, std::string_view>;
  enum class Rows { First, All };

  // Opens, runs and closes one statement.
  Result<std::vector<Row>> query(std::string_view name, std::string_view sql,
                                 std::span<const Parameter> parameters, Rows rows);
  // Runs one statement on an open connection; the statement is finalised
  // before this returns.
  Result<std::vector<Row>> run(SqliteDatabase& database, std::string_view name,
                               std::string_view sql, std::span<const Parameter> parameters,
                               Rows rows);
  Result<SqliteDatabase> openFor(std::string_view name);
  // The kept connection, or one opened into `own` for a single call.
  Result<SqliteDatabase*> connectionFor(std::string_view name, std::optional<SqliteDatabase>& own);
  Error failed(std::string_view name, const Error& error);

  Result<std::optional<Row>> firstRow(std::string_view name, std::string_view sql,
                                      std::span<const Parameter> parameters);
  Result<std::optional<std::string>> firstValue(std::string_view name, std::string_view sql,
                                                std::span<const Parameter> parameters);
  Result<std::vector<std::string>> firstColumns(std::string_view name, std::string_view sql);

  std::filesystem::path file_;
  Log& log_;
  std::shared_ptr<SqliteDatabase> kept_;
};

}  // namespace ovrenta
