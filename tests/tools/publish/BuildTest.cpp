// Publishing a manifest: the tree the viewer reads, ids and versions kept across runs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <map>
#include <sstream>

#include "CatalogueQuery.h"
#include "ManifestSources.h"
#include "platform/audio/SoundFixture.h"
#include "platform/media/Picture.h"
#include "platform/models/ModelPackage.h"
#include "platform/tracking/TargetDatabase.h"
#include "publish/Manifest.h"
#include "publish/ManifestCheck.h"
#include "publish/Publisher.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// Outcome of one publish() call. What `message` holds depends on how far the call came: the first
// diagnostic when the check found errors, the publisher's error when it failed, the progress text
// when it succeeded. `result` is filled in only when `ok` is true.
struct Published {
  bool ok = false;
  std::string message;
  PublishResult result;
};

// Gives each test its own sources and an output tree that does not exist yet. Calls of publish()
// within one test share that tree and the state file beside it, so a second call is a
// republication and not a fresh build.
class Build : public ::testing::Test {
 protected:
  void SetUp() override { test::writeManifestSources(sources()); }

  std::filesystem::path sources() const { return temp_ / "sources"; }
  std::filesystem::path out() const { return temp_ / "out"; }
  std::filesystem::path catalogue() const { return out() / "db" / "ovrenta.db"; }

  // `keepCompiles` false: the build finds none of the check's compiles and makes its own.
  Published publish(const std::string& manifestText, bool keepCompiles = true) {
    // The text replaces the same manifest file each time, so successive calls act like edits of
    // one manifest.
    test::writeText(sources() / "manifest.yaml", manifestText);
    std::vector<Diagnostic> diagnostics;
    const auto manifest = readManifest(sources() / "manifest.yaml", diagnostics);
    std::ostringstream progress;
    auto check = checkManifest(manifest, progress, 2);
    if (!keepCompiles) check.targets.clear();
    Published published;
    // The reader's diagnostics stay in front of the check's, so a problem found while reading is
    // the one reported when both found some.
    for (const auto& d : check.diagnostics) diagnostics.push_back(d);
    if (hasErrors(diagnostics)) {
      published.message = formatDiagnostic(diagnostics.front());
      return published;
    }
    // The check was given the same progress stream, so on success the message holds what both
    // steps wrote.
    auto result = publishManifest(manifest, check, out(), defaultStateFile(out()), progress, 2);
    published.ok = result.has_value();
    if (result) published.result = *result;
    published.message = result ? progress.str() : result.error().message;
    return published;
  }

  // Every file of the tree, relative path -> bytes.
  std::map<std::string, std::string> tree() const {
    // A std::map keeps the paths sorted, so its keys can be compared directly with the sorted list
    // from filesTheViewerAsksFor. The state file lies outside out() and does not show up here.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out())) {
      if (entry.is_regular_file()) {
        files[entry.path().lexically_relative(out()).string()] = test::readText(entry.path());
      }
    }
    return files;
  }

  test::Rows rows(const std::string& sql) const { return test::queryCatalogue(catalogue(), sql); }

  test::TempDir temp_{"build"};
};

// Each file the viewer will ask for, from the catalogue the way the viewer reads it.
std::vector<std::string> filesTheViewerAsksFor(const std::filesystem::path& catalogue) {
  // These two are asked for whatever the rows say; the rest follows from the catalogue. Deleted
  // clients and campaigns are left out by the queries below.
  std::vector<std::string> files = {"version.php", "db/ovrenta.db"};
  for (const auto& c : test::queryCatalogue(catalogue, "select id from Empresa where deleted=0")) {
    files.push_back("db/assets/" + c[0] + "/client.jpg");
    files.push_back("db/assets/" + c[0] + "/logo.jpg");
  }
  for (const auto& c :
       test::queryCatalogue(catalogue, "select idEmpresa, id from Campana where deleted=0")) {
    const auto folder = "db/assets/" + c[0] + "/" + c[1] + "/";
    for (const char* name : {"thumb.jpg", "campaign.jpg", "dataset.xml", "dataset.dat"}) {
      files.push_back(folder + name);
    }
    for (const auto& t : test::queryCatalogue(
             catalogue, "SELECT id, tipo, asset FROM Target WHERE idcampana = ?1", {c[1]})) {
      // A model's row holds a bare name and its file a longer one: target 2 of campaign 1 with
      // asset "robot" gives db/assets/1/1/2/robot_ANDROID.vexelpk. Images and videos are stored
      // under the asset name itself.
      files.push_back(folder + t[0] + "/" + t[2] + (t[1] == "model" ? "_ANDROID.vexelpk" : ""));
    }
    for (const auto& e : test::queryCatalogue(
             catalogue,
             "SELECT id, TargetID, Asset, Propiedad, CampaignID FROM Extras WHERE CampaignID = ?1",
             {c[1]})) {
      // e[1] is the TargetID, since an extra lies in the folder of its target: the part video
      // "screen" of target 2 is db/assets/1/1/2/screen.
      files.push_back(folder + e[1] + "/" + e[2]);
    }
  }
  for (const auto& p : test::queryCatalogue(catalogue, "SELECT * FROM Publicidad")) {
    // Column 2 of SELECT * is imagen, so this depends on the column order of Publicidad.
    files.push_back("db/assets/Promos/" + p.at(2));
  }
  // Two buttons of one target may share a picture and would then name the same file twice, while
  // the tree holds it once. unique() drops only neighbours, so the sort has to come first.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Checks the rows first, then the set of paths, then the content of a few files. The rows must be
// right for the path check to mean anything, because the expected paths are worked out from them.
TEST_F(Build, WritesTheRowsAndEveryFileTheViewerAsksForAndNothingElse) {
  const auto published = publish(test::sampleManifest());
  ASSERT_TRUE(published.ok) << published.message;
  EXPECT_EQ(published.result.catalogueVersion, 1);

  EXPECT_EQ(rows("select id, nombre, codigo, deleted from Empresa order by id"),
            (test::Rows{{"1", "Cafe Luna", "luna", "0"}, {"2", "Libreria Norte", "norte", "0"}}));
  EXPECT_EQ(rows("select id, idEmpresa, nombre, codigo, deleted, version, urlTarget from Campana "
                 "order by id"),
            (test::Rows{{"1", "1", "Verano", "verano", "0", "1", "https://example.com/verano"},
                        {"2", "1", "Invierno", "invierno", "0", "1", ""}}));
  // Ids count through the whole table and do not start again for each campaign: "nieve", the only
  // target of campaign 2, has id 3.
  EXPECT_EQ(rows("select idcampana, nombre, tipo, asset, transparente from Target order by id"),
            (test::Rows{{"1", "poster", "image", "photo.jpg", "0"},
                        {"1", "cartel", "model", "robot", "0"},
                        {"2", "nieve", "video", "clip.mkv", "0"}}));
  // The link hangs on its target's row; the part video on the model's, named after the part.
  EXPECT_EQ(rows("select t.nombre, e.CampaignID, e.Tipo, e.Asset, e.Propiedad from Extras as e "
                 "join Target as t on t.id = e.TargetID order by e.id"),
            (test::Rows{{"poster", "1", "Link", "web.png", "https://example.com/luna"},
                        {"cartel", "1", "Video", "screen", "0"}}));
  // The statement compares with today's date; the range from 2000 to 2999 keeps the promotion
  // current on whichever day the test runs.
  EXPECT_EQ(rows("SELECT * FROM Publicidad where activo=1 and date('now')>=date(vencimiento_ini) "
                 "and date('now')<=date(vencimiento_fin) limit 1"),
            (test::Rows{{"1", "Verano en Luna", "promo.jpg", "", "1", "verano", "1", "2000-01-01",
                         "2999-12-31"}}));
  EXPECT_EQ(rows("select number from Version"), (test::Rows{{"1"}}));
  EXPECT_EQ(test::readText(out() / "version.php"), "1\n");

  std::vector<std::string> present;
  for (const auto& [path, bytes] : tree()) present.push_back(path);
  // Equality works both ways: a file the viewer needs but the tree lacks fails here, and so does a
  // file nobody asks for.
  EXPECT_EQ(present, filesTheViewerAsksFor(catalogue()));

  // Pictures named .jpg are JPEG whatever the source was; the target database loads.
  const auto logo = test::readText(out() / "db/assets/1/logo.jpg");
  // FF D8 FF are the bytes a JPEG starts with. They settle the format, whatever else loadPicture
  // may be able to read.
  EXPECT_EQ(logo.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_TRUE(loadPicture(out() / "db/assets/1/logo.jpg"));
  auto targets = TargetDatabase::load(out() / "db/assets/1/1/dataset.xml");
  ASSERT_TRUE(targets) << targets.error().message;
  // The model package holds modelo3d above the artist's own nodes, texture inside.
  auto model = ModelPackage::load(out() / "db/assets/1/1/2/robot_ANDROID.vexelpk");
  ASSERT_TRUE(model) << model.error().message;
  EXPECT_TRUE(model->contains("modelo3d"));
  EXPECT_TRUE(model->contains("screen"));
  // The part video is a byte for byte copy of its source, stored under the part's name without an
  // extension.
  EXPECT_EQ(test::readText(out() / "db/assets/1/1/2/screen"),
            test::readText(sources() / "clip.mkv"));
}

// A model's sounds are extras of the model's row, named as their files, played once ("0") or
// looping ("1"), and published beside its part video; the viewer's extras query hands them over.
TEST_F(Build, AModelsSoundsAreExtrasOfItsRowOnceOrLooping) {
  // An empty string means the sound was written; any other text stops the test and is printed. The
  // capitals in Musica.WAV show that a file name keeps its case in the row and in the tree.
  ASSERT_EQ(test::writeSoundFixture(sources() / "ding.wav", {"pcm_s16le", 24000, 1, 0.2}), "");
  ASSERT_EQ(test::writeSoundFixture(sources() / "Musica.WAV", {"pcm_s16le", 24000, 2, 0.3}), "");
  std::string text = test::sampleManifest();
  const std::string part = "                    video: clip.mkv\n";
  ASSERT_NE(text.find(part), std::string::npos);
  // The new lines go right after the part's video. "sounds" is indented by 16 columns against 20
  // for "video", so YAML ends the part there and takes the key as one of an outer mapping, the
  // model's.
  text.insert(text.find(part) + part.size(),
              "                sounds:\n"
              "                  - sound: ding.wav\n"
              "                  - sound: Musica.WAV\n"
              "                    loop: true\n");
  const auto published = publish(text);
  ASSERT_TRUE(published.ok) << published.message;
  const auto model = rows("select id from Target where tipo = 'model'");
  ASSERT_EQ(model.size(), 1u);
  // IS NOT also keeps rows whose Tipo is NULL, which <> would drop, and COLLATE BINARY leaves out
  // only the exact spelling "Link". The part video has the lowest id and so comes first.
  EXPECT_EQ(test::queryCatalogue(catalogue(),
                                 "SELECT asset, propiedad FROM Extras WHERE Tipo IS NOT 'Link' "
                                 "COLLATE BINARY AND TargetID = ?1 ORDER BY id",
                                 {model[0][0]}),
            (test::Rows{{"screen", "0"}, {"ding.wav", "0"}, {"Musica.WAV", "1"}}));
  std::vector<std::string> present;
  for (const auto& [path, bytes] : tree()) present.push_back(path);
  EXPECT_EQ(present, filesTheViewerAsksFor(catalogue()));
  const auto folder = out() / "db/assets/1/1" / model[0][0];
  for (const char* name : {"ding.wav", "Musica.WAV"})
    EXPECT_EQ(test::readText(folder / name), test::readText(sources() / name)) << name;

  // Only the way one plays changes: its row does, the files stay.
  text.replace(text.find("loop: true"), 10, "loop: false");
  // Has to be taken before the second publish, which works on the same tree.
  const auto before = tree();
  ASSERT_TRUE(publish(text).ok);
  EXPECT_EQ(rows("select Asset, Propiedad from Extras where Tipo = 'Sound' order by id"),
            (test::Rows{{"ding.wav", "0"}, {"Musica.WAV", "0"}}));
  EXPECT_EQ(tree().at("db/assets/1/1/" + model[0][0] + "/Musica.WAV"),
            before.at("db/assets/1/1/" + model[0][0] + "/Musica.WAV"));
}

// Takes one tree through catalogue versions 1 to 4: first publication, a changed link, a campaign
// removed, a campaign renamed. Each step builds on the state the one before it left, so the steps
// cannot be reordered or run alone.
TEST_F(Build, RepublishingKeepsIdsAndRaisesOnlyTheVersionsOfWhatChanged) {
  ASSERT_TRUE(publish(test::sampleManifest()).ok);
  const auto first = tree();
  const auto state = defaultStateFile(out());
  ASSERT_TRUE(std::filesystem::exists(state));
  // The state lies beside the tree and not in it, so it is not among the files offered to viewers.
  EXPECT_EQ(state.parent_path(), out().parent_path());
  // Comparing contents would miss a file rewritten with the same bytes; its modification time
  // gives that away.
  std::map<std::string, std::filesystem::file_time_type> stamps;
  for (const auto& [path, bytes] : first)
    stamps[path] = std::filesystem::last_write_time(out() / path);
  const auto stateStamp = std::filesystem::last_write_time(state);

  // The same manifest again changes no file at all.
  auto again = publish(test::sampleManifest());
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_FALSE(again.result.changed);
  EXPECT_EQ(again.result.filesWritten, 0);
  EXPECT_EQ(tree(), first);
  for (const auto& [path, stamp] : stamps) {
    EXPECT_EQ(std::filesystem::last_write_time(out() / path), stamp) << path;
  }
  EXPECT_EQ(std::filesystem::last_write_time(state), stateStamp);

  // Clients listed the other way round, one link address changed: the same ids, only Verano's
  // version and the catalogue's go up.
  std::string text = test::sampleManifest();
  // The last client's block runs up to "promotions:", so cutting between the two takes the whole
  // client. It is put back in front of Cafe Luna.
  const auto norte = text.find("  - name: Libreria Norte");
  const auto promotions = text.find("promotions:");
  std::string norteBlock = text.substr(norte, promotions - norte);
  text.erase(norte, promotions - norte);
  text.insert(text.find("  - name: Cafe Luna"), norteBlock);
  // 33 is the length of the old text: 9 for "address: " and 24 for the URL. Both addresses in the
  // sample's form are equally long, so nothing after them moves.
  text.replace(text.find("address: https://example.com/luna"), 33,
               "address: https://example.com/otra");
  auto changed = publish(text);
  ASSERT_TRUE(changed.ok) << changed.message;
  EXPECT_TRUE(changed.result.changed);
  // Libreria Norte now stands first in the manifest and still has id 2: ids come from the earlier
  // publication, not from the position in the text.
  EXPECT_EQ(rows("select id, codigo from Empresa order by id"),
            (test::Rows{{"1", "luna"}, {"2", "norte"}}));
  // The changed link belongs to a target of Verano, so Verano goes from 1 to 2 and Invierno stays
  // at 1.
  EXPECT_EQ(rows("select id, codigo, version from Campana order by id"),
            (test::Rows{{"1", "verano", "2"}, {"2", "invierno", "1"}}));
  EXPECT_EQ(rows("select id, nombre from Target order by id"),
            (test::Rows{{"1", "poster"}, {"2", "cartel"}, {"3", "nieve"}}));
  EXPECT_EQ(test::readText(out() / "version.php"), "2\n");
  EXPECT_EQ(rows("select number from Version"), (test::Rows{{"2"}}));

  // Invierno taken out: its row stays, deleted, so that viewers remove its files. Its files
  // stay one version more, for viewers still fetching version 2, and leave with the next change;
  // the target database of Verano is untouched throughout.
  text = test::sampleManifest();
  // Starting over from the sample also puts the link address and the order of the clients back.
  // The removal and the restored link are published together and raise the catalogue version once,
  // from 2 to 3.
  const auto invierno = text.find("      - name: Invierno");
  text.erase(invierno, text.find("  - name: Libreria Norte") - invierno);
  // Compared after the removal and the rename. Neither touches Verano's pictures, so its target
  // database must not be written again.
  const auto versePoster = std::filesystem::last_write_time(out() / "db/assets/1/1/dataset.dat");
  auto removed = publish(text);
  ASSERT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(rows("select id, deleted from Campana order by id"),
            (test::Rows{{"1", "0"}, {"2", "1"}}));
  EXPECT_EQ(test::readText(out() / "version.php"), "3\n");
  EXPECT_TRUE(std::filesystem::exists(out() / "db/assets/1/2/3/clip.mkv"));
  EXPECT_EQ(removed.result.filesRemoved, 0);
  // Unchanged, it stays so: an unchanged manifest changes no file.
  ASSERT_TRUE(publish(text).ok);
  EXPECT_TRUE(std::filesystem::exists(out() / "db/assets/1/2/3/clip.mkv"));

  // 12 is the length of "name: Verano". find() gives the first match, which is the campaign, as
  // the clients stand above the promotions. This rename is the next change that lets Invierno's
  // files go.
  text.replace(text.find("name: Verano"), 12, "name: Summer");
  auto next = publish(text);
  ASSERT_TRUE(next.ok) << next.message;
  EXPECT_EQ(test::readText(out() / "version.php"), "4\n");
  // The folder itself has to go too, not only the files in it.
  EXPECT_FALSE(std::filesystem::exists(out() / "db/assets/1/2"));
  EXPECT_GT(next.result.filesRemoved, 0);
  EXPECT_EQ(std::filesystem::last_write_time(out() / "db/assets/1/1/dataset.dat"), versePoster);
  std::vector<std::string> present;
  for (const auto& [path, bytes] : tree()) present.push_back(path);
  // The expected list skips deleted campaigns, so it matches the tree again only now; at version 3
  // the tree still held Invierno's files.
  EXPECT_EQ(present, filesTheViewerAsksFor(catalogue()));
}

// Two buttons with the same picture are two rows, each with an id of its own, kept on the next
// publication.
TEST_F(Build, RowsMadeOfTheSameFilesStillGetAnIdEach) {
  std::string text = test::sampleManifest();
  const std::string link = "              - picture: web.png\n                address: ";
  // The copy goes in front of the sample's own button, so the new link gets id 1 and the old one
  // id 2. The two rows differ in their address only.
  text.insert(text.find(link), link + "https://example.com/otra\n");
  ASSERT_NE(text.find("example.com/otra"), std::string::npos);
  // The second pass publishes the same text into the same tree and must find the same ids.
  for (int run = 0; run < 2; ++run) {
    auto published = publish(text);
    ASSERT_TRUE(published.ok) << published.message;
    EXPECT_EQ(rows("select id, Asset, Propiedad from Extras where Tipo = 'Link' order by id"),
              (test::Rows{{"1", "web.png", "https://example.com/otra"},
                          {"2", "web.png", "https://example.com/luna"}}));
  }
}

// The build puts each campaign's database together from the check's compile of its pictures
// and compiles only what the check did not; both load with the same targets.
TEST_F(Build, TheBuildUsesTheChecksCompileOfEachTarget) {
  // The first build has the check's compiles at hand, the second has them cleared. The progress
  // text tells which way the targets were made, as each way has its own wording.
  const auto reused = publish(test::sampleManifest());
  ASSERT_TRUE(reused.ok) << reused.message;
  EXPECT_NE(reused.message.find("put together the targets of"), std::string::npos)
      << reused.message;
  EXPECT_EQ(reused.message.find("compiled the targets of"), std::string::npos) << reused.message;
  // Loaded here because the tree is deleted below; the last line compares it with the second
  // build's database.
  auto fromCheck = TargetDatabase::load(out() / "db/assets/1/1/dataset.xml");
  ASSERT_TRUE(fromCheck) << fromCheck.error().message;

  // Tree and state both have to go. With them in place the unchanged manifest would count as
  // published already, and nothing would be compiled.
  std::filesystem::remove_all(out());
  std::filesystem::remove(defaultStateFile(out()));
  const auto compiled = publish(test::sampleManifest(), false);
  ASSERT_TRUE(compiled.ok) << compiled.message;
  EXPECT_NE(compiled.message.find("compiled the targets of"), std::string::npos)
      << compiled.message;
  auto again = TargetDatabase::load(out() / "db/assets/1/1/dataset.xml");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(fromCheck->targets(), again->targets());
}

// A build removes the temporaries a run cut short left in the tree, and only those: not a
// running build's, nor files that merely look alike.
TEST_F(Build, RemovesOnlyTheTemporariesOfRunsCutShort) {
  // The largest pid_t, 2147483647, is above the highest process id Linux gives out, so no running
  // process has it.
  const std::string gone = std::to_string(std::numeric_limits<pid_t>::max());
  // The parent of the test process stands in for another build that is still at work.
  const std::string running = std::to_string(getppid());
  // True marks a file the build must remove. A temporary is named by a leading dot, the file's
  // name, a process id and ".partial", with "-journal" after it for SQLite's journal. The false
  // cases each break one part of this: a process that runs, no dot, no id, "12a" as the id, or
  // text after the ending.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"db/assets/1/.thumb.jpg." + gone + ".partial", true},
      {".version.php." + gone + ".partial", true},
      {"db/.ovrenta.db." + gone + ".partial-journal", true},
      {"db/.ovrenta.db." + running + ".partial-journal", false},
      {"db/.ovrenta.db." + gone + ".partial-journal.old", false},
      {"db/assets/1/.thumb.jpg." + running + ".partial", false},
      {"db/assets/1/thumb.jpg." + gone + ".partial", false},
      {"db/assets/1/.thumb.jpg.partial", false},
      {"db/assets/1/.thumb.jpg.12a.partial", false},
      {"db/assets/1/.thumb.jpg." + gone + ".partial.old", false},
  };
  for (const auto& [file, stale] : cases) test::writeText(out() / file, "left over");
  const auto published = publish(test::sampleManifest());
  ASSERT_TRUE(published.ok) << published.message;
  // Three is the number of cases marked true above; adding one there changes this text.
  EXPECT_NE(published.message.find("removed 3 temporary file(s)"), std::string::npos)
      << published.message;
  for (const auto& [file, stale] : cases)
    EXPECT_EQ(std::filesystem::exists(out() / file), !stale) << file;
}

// The state is what ties rows to their ids, so a publisher that took a damaged one for a missing
// one could hand out ids afresh. The refusal has to come first, while the tree is still whole.
TEST_F(Build, ADamagedStateIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(publish(test::sampleManifest()).ok);
  const auto before = tree();
  test::writeText(defaultStateFile(out()), "{ not json");
  // The manifest is changed as well, so that a publisher which ignored the damage would have
  // something to write and the comparison of the trees would show it.
  std::string text = test::sampleManifest();
  text.replace(text.find("name: Verano"), 12, "name: Summer");
  auto result = publish(text);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("the publisher's state is damaged"), std::string::npos)
      << result.message;
  EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace ovrenta
