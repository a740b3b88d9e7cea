/*
 * Checks the catalogue database from the reader's side: a test fills a CatalogueWriter, writes it
 * into a temporary folder, then queries the file or looks at what is left in the folder. Two tests
 * share the fixture's sample catalogue, one for the tables and one for the viewer's statements.
 * The others build small catalogues of their own for the version text, replacing a file, failed
 * writes and a killed run. The expected rows repeat ids and dates from sampleCatalogue, so the two
 * must change together.
 */
#include "publish/CatalogueWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "CatalogueQuery.h"
#include "support/TempDir.h"
#include "publish/DemoFixture.h"
#include "publish/FileBytes.h"

namespace ovrenta {
namespace {

using test::queryCatalogue;
using test::Rows;

// The day in UTC, which is also what SQLite's date('now') gives, so test and statements agree on
// today in any time zone.
std::chrono::sys_days today() {
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

// Negative values lie in the past and 0 is today: dayOffset(-30) is a start thirty days ago.
std::string dayOffset(int days) {
  return isoDate(today() + std::chrono::days(days));
}

// Rows chosen for the viewer's statements: deleted and live clients and
// campaigns, codes in mixed case, targets whose names overlap, and
// promotions on each side of today.
CatalogueWriter sampleCatalogue() {
  CatalogueWriter catalogue;
  catalogue.setVersion(7);
  catalogue.addClient({.id = 1, .nombre = "Cafe Aurora", .codigo = "AuRoRa"});
  catalogue.addClient({.id = 2, .nombre = "Cerrado", .codigo = "norte", .deleted = true});
  catalogue.addCampaign({.id = 10,
                         .idEmpresa = 1,
                         .nombre = "Verano",
                         .codigo = "VERANO",
                         .version = 3,
                         .urlTarget = "https://example.com/verano"});
  catalogue.addCampaign(
      {.id = 11, .idEmpresa = 1, .nombre = "Viejo", .codigo = "viejo", .deleted = true});
  // Deleted like its client, so the statement for deleted campaigns of live clients must leave it
  // out and give only campaign 11.
  catalogue.addCampaign(
      {.id = 21, .idEmpresa = 2, .nombre = "Otro", .codigo = "otro", .deleted = true});
  catalogue.addTarget(
      {.id = 100, .idcampana = 10, .nombre = "poster", .tipo = "image", .asset = "poster.jpg"});
  // The name contains "poster": a search with LIKE '%poster%' finds targets 100 and 101, a
  // comparison with = only 100.
  catalogue.addTarget({.id = 101,
                       .idcampana = 10,
                       .nombre = "poster_grande",
                       .tipo = "video",
                       .asset = "clip.mp4",
                       .transparente = "1"});
  // Bears the name of target 100 in another campaign, so a statement that forgot the campaign
  // would find one row too many.
  catalogue.addTarget(
      {.id = 110, .idcampana = 11, .nombre = "poster", .tipo = "model", .asset = "robot"});
  catalogue.addExtra({.id = 1000,
                      .targetId = 100,
                      .campaignId = 10,
                      .tipo = "Link",
                      .asset = "web.png",
                      .propiedad = "https://example.com"});
  // A second extra on the same target, with another Tipo, to tell the statement for links from the
  // one for the remaining extras.
  catalogue.addExtra({.id = 1001,
                      .targetId = 100,
                      .campaignId = 10,
                      .tipo = "Video",
                      .asset = "extra.mp4",
                      .propiedad = "0"});
  catalogue.addPromotion({.id = 1,
                          .nombre = "Actual",
                          .imagen = "actual.jpg",
                          .codigo = "verano",
                          .activo = true,
                          .vencimientoIni = dayOffset(-30),
                          .vencimientoFin = dayOffset(30)});
  // Ends today and is not active: it counts among the current promotions, because the end date is
  // included, but not as the active one.
  catalogue.addPromotion({.id = 2,
                          .imagen = "acaba_hoy.jpg",
                          .codigo = "aurora",
                          .activo = false,
                          .vencimientoIni = dayOffset(-3),
                          .vencimientoFin = dayOffset(0)});
  // Starts tomorrow, so it is not current yet.
  catalogue.addPromotion({.id = 3,
                          .imagen = "manana.jpg",
                          .codigo = "aurora",
                          .vencimientoIni = dayOffset(1),
                          .vencimientoFin = dayOffset(9)});
  // Has no start date. SQLite's date() gives NULL for a missing date, the comparison is then not
  // true, and the promotion is never current.
  catalogue.addPromotion(
      {.id = 4, .imagen = "sin_fecha.jpg", .codigo = "aurora", .vencimientoFin = dayOffset(9)});
  return catalogue;
}

class CatalogueWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto written = sampleCatalogue().write(file);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no statement runs on a file
    // that was not written.
    ASSERT_TRUE(written) << written.error().message;
  }

  test::TempDir temp{"catalogue"};
  // Must stay below `temp`: members are initialised in the order of their declaration, and this
  // one is built from it.
  const std::filesystem::path file = temp / "ovrenta.db";
};

TEST_F(CatalogueWriterTest, MakesExactlyTheTablesAndColumnsTheViewerReads) {
  // The list has to be exact. A helper table such as sqlite_sequence, which SQLite adds for
  // AUTOINCREMENT columns, would show up here as well.
  EXPECT_EQ(queryCatalogue(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            (Rows{{"Campana"}, {"Empresa"}, {"Extras"}, {"Publicidad"}, {"Target"}, {"Version"}}));
  struct Case {
    const char* table;
    std::vector<std::string> columns;
  } cases[] = {
      {"Empresa", {"id", "nombre", "codigo", "deleted"}},
      {"Campana", {"id", "idEmpresa", "nombre", "codigo", "deleted", "version", "urlTarget"}},
      {"Target", {"id", "idcampana", "nombre", "tipo", "asset", "transparente"}},
      {"Extras", {"id", "TargetID", "CampaignID", "Tipo", "Asset", "Propiedad"}},
      {"Publicidad",
       {"id", "nombre", "imagen", "descripcion", "orden", "codigo", "activo", "vencimiento_ini",
        "vencimiento_fin"}},
      {"Version", {"number"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<std::string> columns;
    for (const auto& row : queryCatalogue(
             file, std::string("SELECT name FROM pragma_table_info('") + c.table + "')")) {
      // If the query fails, its error text lands in this list and is printed by the comparison
      // below.
      columns.push_back(row.at(0));
    }
    // The order counts as much as the names, since the viewer reads some rows of SELECT * by
    // position.
    EXPECT_EQ(columns, c.columns);
  }
}

TEST_F(CatalogueWriterTest, AnswersTheViewersStatements) {
  // The dates of promotion 1, worked out again the way sampleCatalogue does.
  const auto ini = dayOffset(-30);
  const auto fin = dayOffset(30);
  // Each case is a statement, its bound values and the rows expected from the sample. Codes are
  // bound in lower case, as the statements apply LOWER to the column: "aurora" finds the client
  // stored as "AuRoRa". Of the four promotions, 1 and 2 are current, which gives the count of 2,
  // and only 1 is active as well. Spellings such as "version" and "idempresa" work because SQLite
  // ignores case in table and column names.
  struct Case {
    const char* name;
    std::string sql;
    std::vector<test::Parameter> parameters;
    Rows expected;
  } cases[] = {
      {"version row", "SELECT * FROM version limit 1", {}, {{"7"}}},
      {"version number", "select number from Version", {}, {{"7"}}},
      {"deleted clients", "select id from Empresa where deleted=1", {}, {{"2"}}},
      {"deleted campaigns of live clients",
       "select c.idempresa,c.id from Campana as c inner join empresa as a on c.idEmpresa=a.id  "
       "where c.deleted=1 and a.deleted=0 ",
       {},
       {{"1", "11"}}},
      {"client by code, any case",
       "select id, nombre from Empresa where LOWER(codigo)=?1 and deleted=0",
       {std::string("aurora")},
       {{"1", "Cafe Aurora"}}},
      {"deleted client's code",
       "select id, nombre from Empresa where LOWER(codigo)=?1 and deleted=0",
       {std::string("norte")},
       {}},
      {"campaign by code",
       "select id, idEmpresa from Campana where LOWER(codigo)=?1 and deleted=0",
       {std::string("verano")},
       {{"10", "1"}}},
      {"promotions current today (end date included, start tomorrow and missing date not)",
       "SELECT count(*) FROM Publicidad where date('now')>=date(vencimiento_ini) and "
       "date('now')<=date(vencimiento_fin) limit 1",
       {},
       {{"2"}}},
      {"active promotion, read by position",
       "SELECT * FROM Publicidad where activo=1 and date('now')>=date(vencimiento_ini) and "
       "date('now')<=date(vencimiento_fin) limit 1",
       {},
       {{"1", "Actual", "actual.jpg", "", "0", "verano", "1", ini, fin}}},
      {"client campaigns",
       "select id, nombre from Campana where idEmpresa=?1 and deleted=0",
       {std::int64_t{1}},
       {{"10", "Verano"}}},
      {"campaign address and version",
       "select urlTarget, version from Campana where id=?1",
       {std::int64_t{10}},
       {{"https://example.com/verano", "3"}}},
      {"campaign extras",
       "select id, TargetID, Asset, Propiedad, CampaignID from Extras where CampaignID=?1",
       {std::int64_t{10}},
       {{"1000", "100", "web.png", "https://example.com", "10"},
        {"1001", "100", "extra.mp4", "0", "10"}}},
      {"campaign targets",
       "select id, tipo, asset from Target where idcampana=?1",
       {std::int64_t{10}},
       {{"100", "image", "poster.jpg"}, {"101", "video", "clip.mp4"}}},
      {"target content, name anywhere in nombre",
       "select id, tipo, asset, transparente from Target where idcampana=?1 and nombre LIKE ?2",
       {std::int64_t{10}, std::string("%poster%")},
       {{"100", "image", "poster.jpg", "0"}, {"101", "video", "clip.mp4", "1"}}},
      {"target extras",
       "select asset, propiedad from Extras where Tipo<>'Link' and TargetID=?1",
       {std::int64_t{100}},
       {{"extra.mp4", "0"}}},
      {"target links",
       "select Extras.Asset, Extras.Propiedad from Extras inner join Target on "
       "Target.id=Extras.TargetID where Extras.Tipo='Link' and Target.nombre=?1",
       {std::string("poster")},
       {{"web.png", "https://example.com"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty expected rows mean that the statement ran and found nothing; a failed one gives a row
    // with the error and does not match.
    EXPECT_EQ(queryCatalogue(file, c.sql, c.parameters), c.expected);
  }
}

// The version has to come back as the text that was set. An integer column would turn "07" into 7,
// so this guards the column's type as well as the writer.
TEST(CatalogueWriter, StoresTheVersionAsGiven) {
  test::TempDir temp{"catalogue"};
  struct Case {
    const char* name;
    // Lambdas without captures convert to a plain function pointer, so each case can carry its own
    // setter.
    void (*set)(CatalogueWriter&);
    Rows expected;
  } cases[] = {
      {"number", [](CatalogueWriter& c) { c.setVersion(42); }, {{"42"}}},
      {"leading zero kept", [](CatalogueWriter& c) { c.setVersionText("07"); }, {{"07"}}},
      {"decimal text", [](CatalogueWriter& c) { c.setVersionText("4.2"); }, {{"4.2"}}},
      {"no row", [](CatalogueWriter& c) { c.clearVersion(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueWriter catalogue;
    c.set(catalogue);
    const auto file = temp / (std::string(c.name) + ".db");
    ASSERT_TRUE(catalogue.write(file));
    EXPECT_EQ(queryCatalogue(file, "SELECT * FROM version limit 1"), c.expected);
    // Without a version row the writer's own text is empty too.
    EXPECT_EQ(catalogue.versionText(), c.expected.empty() ? "" : c.expected[0][0]);
  }
}

TEST(CatalogueWriter, ReplacesAnEarlierFileWhole) {
  test::TempDir temp{"catalogue"};
  const auto file = temp / "db" / "ovrenta.db";  // the folder is made
  CatalogueWriter first;
  first.addClient({.id = 1, .nombre = "Primero", .codigo = "uno"});
  ASSERT_TRUE(first.write(file));
  // A new writer knows nothing of the first one's rows, so "Primero" could only survive if the old
  // file were updated instead of replaced.
  CatalogueWriter second;
  second.setVersion(2);
  second.addClient({.id = 2, .nombre = "Segundo", .codigo = "dos"});
  ASSERT_TRUE(second.write(file));
  EXPECT_EQ(queryCatalogue(file, "select id, nombre from Empresa"), (Rows{{"2", "Segundo"}}));
  EXPECT_EQ(queryCatalogue(file, "select number from Version"), (Rows{{"2"}}));
  // One entry in the folder means that neither a temporary nor a journal stayed beside the
  // catalogue.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "db"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CatalogueWriter, FailsWithTheFileNameWhenItCannotWrite) {
  test::TempDir temp{"catalogue"};
  // A plain file where a folder is needed blocks the path even for root, whom missing permissions
  // would not stop.
  std::ofstream(temp / "plain-file") << "x";
  const auto file = temp / "plain-file" / "ovrenta.db";
  CatalogueWriter catalogue;
  catalogue.addClient({.id = 1, .nombre = "A", .codigo = "a"});
  // The same id as above. The clash comes out in write(), when the rows reach the database.
  catalogue.addClient({.id = 1, .nombre = "B", .codigo = "b"});
  auto written = catalogue.write(file);
  ASSERT_FALSE(written);
  // rfind with position 0 matches only at the start, so the message has to begin with the file's
  // path.
  EXPECT_EQ(written.error().message.rfind(file.string() + ": ", 0), 0u) << written.error().message;

  // Two clients with one id break the transaction: no file is left behind.
  const auto duplicate = temp / "duplicate.db";
  auto refused = catalogue.write(duplicate);
  ASSERT_FALSE(refused);
  // SQLite's own wording for a broken key, which shows that the clash was the cause and not the
  // path.
  EXPECT_NE(refused.error().message.find("UNIQUE"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(std::filesystem::exists(duplicate));
  EXPECT_FALSE(std::filesystem::exists(temp / "duplicate.db.partial"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
    left.push_back(entry.path().filename().string());
  // Listing the whole folder also catches a temporary under a name not thought of above.
  EXPECT_EQ(left, std::vector<std::string>{"plain-file"});
}

// A run killed while writing the catalogue leaves its temporary under the name every other
// temporary of the tree has, so that the next build's clean-up takes it away.
TEST(CatalogueWriter, ARunCutShortLeavesWhatTheNextBuildRemoves) {
  test::TempDir temp{"catalogue"};
  const auto file = temp / "db" / "ovrenta.db";
  CatalogueWriter catalogue;
  // 2000 names of 200 bytes make 400000 bytes, far beyond the limit of 16384 set below, so the
  // write cannot finish.
  for (int id = 1; id <= 2000; ++id)
    catalogue.addClient({.id = id, .nombre = std::string(200, 'n'), .codigo = std::to_string(id)});
  // The child is stopped by the file size limit partway through the catalogue.
  auto cutShort = [&] {
    // SIGXFSZ dumps core by default; a limit of 0 keeps the child from leaving one.
    const rlimit noCore{0, 0};
    const rlimit small{16384, 16384};
    setrlimit(RLIMIT_CORE, &noCore);
    // If the signal were ignored, a habit a child inherits, the write would fail with an error and
    // the process would live on.
    signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    (void)catalogue.write(file);
    // Reached only if the write came back. Status 0 then fails the expectation of a death by
    // signal.
    std::_Exit(0);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the limits and the signal setting do not
  // touch the test itself. The signal ends the child without running destructors, which is why its
  // temporary stays.
  EXPECT_EXIT(cutShort(), ::testing::KilledBySignal(SIGXFSZ), "");
  // A partly written catalogue must not stand under the final name, where a viewer could fetch it.
  ASSERT_FALSE(std::filesystem::exists(file));
  ASSERT_FALSE(std::filesystem::is_empty(file.parent_path()));  // the killed run's temporary
  // The child has ended and been waited for, so its temporaries count as stale. There may be more
  // than one, as SQLite can leave a journal beside the database.
  EXPECT_GE(removeStaleTemporaries(temp.path()), 1);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    left.push_back(entry.path().filename().string());
  // GoogleTest evaluates the streamed text only on failure, when the list has a first entry.
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace ovrenta
