// ovrenta-publish run as a program, the way scripts and the demo use it.

#include <gtest/gtest.h>

#include "platform/tracking/TargetDatabase.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CatalogueQuery.h"
#include "ManifestSources.h"
#include "platform/media/Picture.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// One limit for each run of the program in these tests, whether it only prints a usage error or
// builds a whole tree.
constexpr auto kTimeout = std::chrono::seconds(60);

std::string program() { return test::publishProgram(); }

// Opens in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty string rather than an exception, so a missing version.php shows up as a failed
// comparison with "4\n".
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program once, then works outward from the catalogue it wrote: the rows give the paths
// of the pictures and target databases to open, so a file the catalogue names but the tree lacks
// fails here.
TEST(PublishProgram, FixtureWritesADemoTreeTheViewerCanUse) {
  test::TempDir temp{"publish"};
  const auto root = temp / "fixture";
  const auto result =
      test::runProcess({program(), "fixture", "-o", root.string(), "--version", "4"}, kTimeout);
  // The rest reads the tree, so there is no point in going on after a failed run.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("wrote " + (root / "db" / "ovrenta.db").string() + "\n"),
            std::string::npos)
      << result.out;

  // The version stands in two places, this file and the version table of the catalogue, and both
  // must hold the number given on the command line.
  EXPECT_EQ(readFile(root / "version.php"), "4\n");
  const auto catalogue = root / "db" / "ovrenta.db";
  EXPECT_EQ(test::queryCatalogue(catalogue, "SELECT * FROM version limit 1"), (test::Rows{{"4"}}));
  EXPECT_EQ(test::queryCatalogue(catalogue, "select count(*) from Empresa where deleted=0"),
            (test::Rows{{"2"}}));
  EXPECT_EQ(test::queryCatalogue(catalogue, "select count(*) from Campana where deleted=0"),
            (test::Rows{{"3"}}));
  // SQLite takes date('now') as today in UTC, and both ends of the range count. The fixture's
  // promotion must therefore be running on whatever day the test is run.
  const auto promotion = test::queryCatalogue(
      catalogue,
      "SELECT * FROM Publicidad where activo=1 and date('now')>=date(vencimiento_ini) and "
      "date('now')<=date(vencimiento_fin) limit 1");
  // Rows are indexed from here on, so exactly one is required first. SELECT * makes the positions
  // depend on the column order of Publicidad: 2 is the picture's file name and 5 the code. The
  // code is compared with LOWER(codigo) as it stands, so it must itself be in lower case to match.
  ASSERT_EQ(promotion.size(), 1u);
  EXPECT_TRUE(loadPicture(root / "db" / "assets" / "Promos" / promotion[0].at(2)));
  // The promotion's code opens something that exists.
  EXPECT_EQ(test::queryCatalogue(catalogue,
                                 "select count(*) from Campana where LOWER(codigo)=?1 and "
                                 "deleted=0",
                                 {promotion[0].at(5)}),
            (test::Rows{{"1"}}));

  // Every picture the catalogue names is on the server where the viewer asks for it.
  const auto targets = test::queryCatalogue(
      catalogue,
      "select c.idEmpresa, c.id, t.id, t.asset from Target as t inner join Campana as c on "
      "t.idcampana=c.id where t.tipo='image'");
  // Without a row the loop below would pass having checked nothing.
  ASSERT_FALSE(targets.empty());
  for (const auto& row : targets) {
    // The folders follow the order of the selected columns: company id, campaign id, target id,
    // then the asset's file name.
    const auto asset = root / "db" / "assets" / row[0] / row[1] / row[2] / row[3];
    EXPECT_TRUE(loadPicture(asset)) << asset;
  }
  // No deleted=0 here, unlike the counts above: a campaign marked deleted would need its pictures
  // as well. The same goes for the companies below.
  for (const auto& row : test::queryCatalogue(catalogue, "select idEmpresa, id from Campana")) {
    for (const char* name : {"thumb.jpg", "campaign.jpg"}) {
      EXPECT_TRUE(loadPicture(root / "db" / "assets" / row[0] / row[1] / name)) << name;
    }
  }
  for (const auto& row : test::queryCatalogue(catalogue, "select id from Empresa")) {
    for (const char* name : {"client.jpg", "logo.jpg"}) {
      EXPECT_TRUE(loadPicture(root / "db" / "assets" / row[0] / name)) << name;
    }
  }
  // Each campaign's target database holds its targets by their catalogue names.
  for (const auto& row : test::queryCatalogue(
           catalogue,
           "select c.idEmpresa, c.id, t.nombre from Target as t inner join Campana as c on "
           "t.idcampana=c.id")) {
    // Loaded afresh for each target, so a campaign with several targets is read several times. The
    // query does not filter on tipo, so targets of other kinds than 'image' must be in the
    // database too, and each needs a picture in the print folder under its name.
    auto database = TargetDatabase::load(root / "db" / "assets" / row[0] / row[1] / "dataset.xml");
    ASSERT_TRUE(database) << database.error().message;
    EXPECT_TRUE(database->contains(row[2])) << row[2];
    EXPECT_TRUE(loadPicture(root / "print" / (row[2] + ".png"))) << row[2];
  }
}

TEST(PublishProgram, FixtureVersionDefaultsToOne) {
  test::TempDir temp{"publish"};
  // The output folder is the temporary folder itself, which exists already; the test above names
  // one that the program has to make.
  const auto result =
      test::runProcess({program(), "fixture", "-o", temp.path().string()}, kTimeout);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(temp / "version.php"), "1\n");
}

TEST(PublishProgram, BadCommandLinesExitWithTwo) {
  test::TempDir temp{"publish"};
  // Given to some of the refused commands as a real place to write to, so that finding it empty at
  // the end proves something.
  const auto out = temp.path().string();
  // The arguments leave out the program itself, which the loop puts first. The message is only a
  // piece of the expected text, and --help is the one case that must succeed.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"bogus"}, 2, "unknown command 'bogus' (commands: build, check, demo-sources, fixture, targets)"},
      {{"targets"}, 2, "no target pictures given"},
      {{"targets", "poster.jpg", "-o", out}, 2, "is not IMAGE=WIDTHxHEIGHT"},
      {{"--colour"}, 2, "--colour"},
      {{"fixture"}, 2, "--output is required"},
      {{"build", "manifest.yaml"}, 2, "--output is required"},
      {{"check"}, 2, "manifest is required"},
      {{"fixture", "-o", out, "--colour"}, 2, "--colour"},
      {{"fixture", "-o", out, "--version", "abc"}, 2, "--version"},
      {{"--help"}, 0, "fixture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = test::runProcess(argv, kTimeout);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Both streams are searched as one text, so the cases do not settle which of them carries a
    // message.
    EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
        << result.out << result.err;
  }
  // Nothing was written by the refused runs.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// check and build as a publishing script runs them: 0 clean, 1 warnings under --strict, 2 errors;
// a build that is refused writes nothing, neither the tree nor the state.
TEST(PublishProgram, CheckAndBuildExitCodesFollowTheProblemsFound) {
  test::TempDir temp{"publish"};
  test::writeManifestSources(temp / "sources");
  // One path for all the runs below; only the text behind it changes.
  const auto manifest = (temp / "sources" / "manifest.yaml").string();
  const std::string clean = test::sampleManifest();
  std::string warned = clean;  // a name inside another: the lookup shows both
  // The 12 is the length of "name: cartel". Should the sample manifest lose that text, find gives
  // npos and replace throws, so the case cannot quietly turn into a clean one. The other edits
  // here work the same way.
  warned.replace(warned.find("name: cartel"), 12, "name: poster_big");
  std::string broken = clean;
  // Gives a second client the code luna, which another one already has.
  broken.replace(broken.find("code: norte"), 11, "code: luna");
  // The bracket is never closed, which shows only where the text ends. That is after the newline,
  // hence the ":2:" in the message expected below.
  std::string notYaml = "clients: [\n";
  struct Case {
    std::string text;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {clean, {"check", manifest}, 0, "ready to publish"},
      {warned, {"check", manifest}, 0, "0 error(s), 1 warning(s)"},
      {warned, {"check", "--strict", manifest}, 1, "warning: when target 'poster' is found"},
      {broken, {"check", manifest}, 2, "error: client code 'luna' is also the code of"},
      {notYaml, {"check", manifest}, 2, manifest + ":2: error: not YAML"},
      {warned, {"build", "--strict", manifest, "-o", (temp / "out").string()}, 1,
       "nothing was written"},
      {broken, {"build", manifest, "-o", (temp / "out").string()}, 2, "nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each case overwrites the manifest before its run, so none depends on the case before it.
    test::writeText(manifest, c.text);
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = test::runProcess(argv, kTimeout);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
        << result.out << result.err;
  }
  // Both refused builds name the same output folder, so one look after the loop covers them. The
  // state file would lie beside that folder, named after it: "out" gives
  // ".out.publish-state.json".
  EXPECT_FALSE(std::filesystem::exists(temp / "out"));
  EXPECT_FALSE(std::filesystem::exists(temp / ".out.publish-state.json"));

  // A misspelt key does not hide the rest: the files the manifest names are checked in the
  // same run, every problem in line order, and none said twice over (a size not read is not
  // also "not positive").
  std::string misread = clean;
  // The right key is now absent and an unknown one stands in its place, so the program has no
  // width to judge. That is why "must be positive" has to stay out of the output.
  misread.replace(misread.find("width_cm: 40"), 12, "widht_cm: 40");
  misread.replace(misread.find("picture: photo.jpg"), 18, "picture: phot.jpg");
  test::writeText(manifest, misread);
  const auto listed = test::runProcess({program(), "check", manifest}, kTimeout);
  EXPECT_EQ(listed.exitCode, 2);
  const std::string& problems = listed.err;
  const auto unknown = problems.find("error: unknown key 'widht_cm'");
  const auto missing = problems.find("phot.jpg: cannot open");
  // Both must be found before their places are compared: npos is the largest value, so a missing
  // second message alone would still satisfy the EXPECT_LT.
  EXPECT_NE(unknown, std::string::npos) << problems;
  EXPECT_NE(missing, std::string::npos) << problems;
  EXPECT_LT(unknown, missing) << problems;
  EXPECT_EQ(problems.find("must be positive"), std::string::npos) << problems;
  // The total catches a repeated or follow-on error whatever its wording.
  EXPECT_NE(problems.find("3 error(s), 0 warning(s)"), std::string::npos) << problems;

  // The manifest on disk still has the two mistakes, so the good text goes back before the build.
  test::writeText(manifest, clean);
  const auto built =
      test::runProcess({program(), "build", manifest, "-o", (temp / "out").string()}, kTimeout);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  EXPECT_NE(built.out.find("put together the targets of luna/verano"), std::string::npos)
      << built.out;
  // The comma belongs to the check: a build that changed nothing says "version 1 (unchanged)," and
  // would not match.
  EXPECT_NE(built.out.find("catalogue version 1,"), std::string::npos) << built.out;
  EXPECT_TRUE(std::filesystem::exists(temp / ".out.publish-state.json"));
  // The same command over the same sources must find nothing to do: the version stays at 1 and no
  // file is written again.
  const auto again =
      test::runProcess({program(), "build", manifest, "-o", (temp / "out").string()}, kTimeout);
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("catalogue version 1 (unchanged), 0 file(s) written"),
            std::string::npos)
      << again.out;
}

// The demo's committed sources are what demo-sources makes: made again, they pass the check of
// the demo's own manifest.
TEST(PublishProgram, DemoSourcesMakeWhatTheDemoManifestNames) {
  test::TempDir temp{"publish"};
  // The macro has to be a string literal, since it is joined to the path by writing the two side
  // by side.
  const std::filesystem::path demo = OVRENTA_SOURCE_DIR "/assets/demo";
  const auto made = test::runProcess({program(), "demo-sources", "--photo",
                                      (demo / "sources" / "coffee.jpg").string(), "-o",
                                      (temp / "content").string()},
                                     kTimeout);
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  // Compares names only and in one direction: each committed file must be made again, while its
  // bytes may differ and extra files do no harm.
  for (const auto& entry : std::filesystem::directory_iterator(demo / "content")) {
    EXPECT_TRUE(std::filesystem::exists(temp / "content" / entry.path().filename()))
        << entry.path().filename();
  }
  // The manifest goes beside the newly made content folder, the same layout as in the demo, so the
  // check runs on the new files.
  std::filesystem::copy_file(demo / "manifest.yaml", temp / "manifest.yaml");
  // With --strict a mere warning would give exit code 1, so the demo has to be free of those too.
  const auto checked =
      test::runProcess({program(), "check", "--strict", (temp / "manifest.yaml").string()},
                       kTimeout);
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

}  // namespace
}  // namespace ovrenta
