// Reading and checking manifests: every problem with its file and line, in one run.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ManifestSources.h"
#include "platform/media/Picture.h"
#include "publish/Manifest.h"
#include "publish/ManifestCheck.h"
#include "publish/PatternPicture.h"
#include "support/TempDir.h"

namespace ovrenta {
namespace {

// Joins the diagnostics one to a line, for the message of a failed expectation: it then shows what
// was reported instead of the words looked for.
std::string listed(const std::vector<Diagnostic>& diagnostics) {
  std::string text;
  for (const auto& d : diagnostics) text += formatDiagnostic(d) + "\n";
  return text;
}

// Whether some diagnostic of that level is on that line and says that.
bool has(const std::vector<Diagnostic>& diagnostics, Diagnostic::Level level, int line,
         const std::string& words) {
  // All three must hold for the same diagnostic. The message only has to contain the words, so a
  // test can leave out parts such as temporary paths or measured numbers.
  for (const auto& d : diagnostics) {
    if (d.level == level && d.mark.line == line && d.message.find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The line of `text` on which `words` first occur, counted from 1. Words the text does not
// hold fail the test: line 0 would match diagnostics that point at no line.
int lineOf(const std::string& text, const std::string& words) {
  // Only the first occurrence counts, so words that appear more than once need enough context to
  // make the wanted place the first match. Words running over several lines give the line they
  // start on.
  const auto at = text.find(words);
  if (at == std::string::npos) {
    // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
    // returned for the caller to go on with.
    ADD_FAILURE() << "the manifest has no '" << words << "'";
    return -1;
  }
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

constexpr const char* kClient =
    "clients:\n"
    "  - name: Luna\n"
    "    code: luna\n"
    "    picture: client.jpg\n"
    "    logo: logo.png\n";

TEST(ReadManifest, FormErrorsNameTheLineAndWhatWasExpected) {
  struct Case {
    std::string text;
    int line;
    std::string words;
  } cases[] = {
      {"clients:\n  - name: [a, b\n    code: x\n", 3, "not YAML"},
      {"clients: 3\n", 1, "'clients' of the manifest must be a list"},
      {"client:\n  - name: x\n", 1,
       "unknown key 'client' in the manifest (expected clients, "
       "promotions)"},
      {std::string(kClient) + "    colour: red\n", 6,
       "unknown key 'colour' in client 1 (expected name, code, picture, logo, campaigns)"},
      {std::string(kClient) + "    code: sol\n", 6,
       "'code' is given twice in client 1 "
       "(first on line 3)"},
      {"clients:\n  - name: Luna\n    code: luna\n    picture: client.jpg\n", 2,
       "client 'luna' has no 'logo'"},
      {"clients:\n  - name: Luna\n    code: [luna]\n    picture: a.jpg\n    logo: b.jpg\n", 3,
       "'code' of client 1 must be text"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        live: maybe\n",
       11, "'live' of campaign 'v' must be true or false"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        targets:\n          - name: p\n            picture: p.png\n"
                              "            width_cm: wide\n            height_cm: 30\n",
       14, "'width_cm' of target 'p' must be a positive number of centimetres"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        targets:\n          - name: p\n            picture: p.png\n"
                              "            width_cm: 40\n            height_cm: 30\n"
                              "            content:\n              - picture: a.jpg\n"
                              "                video: b.mkv\n",
       17, "must have exactly one of 'picture', 'video' or 'model'"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        targets:\n          - name: p\n            picture: p.png\n"
                              "            width_cm: 40\n            height_cm: 30\n"
                              "            content:\n              - picture: a.jpg\n"
                              "                sounds:\n                  - sound: a.wav\n",
       19, "'sounds' of target 'p', content 1 is for models only"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        targets:\n          - name: p\n            picture: p.png\n"
                              "            width_cm: 40\n            height_cm: 30\n"
                              "            content:\n              - model: m.glb\n"
                              "                sounds:\n                  - sound: a.wav\n"
                              "                    loop: sometimes\n",
       20, "'loop' of target 'p', content 1, sound 1 must be true or false"},
      {std::string(kClient) + "    campaigns:\n      - name: V\n        code: v\n"
                              "        picture: c.jpg\n        thumbnail: t.jpg\n"
                              "        targets:\n          - name: p\n            picture: p.png\n"
                              "            width_cm: 40\n            height_cm: 30\n"
                              "            content:\n              - model: m.glb\n"
                              "                sounds:\n                  - loop: true\n",
       19, "target 'p', content 1, sound 1 has no 'sound'"},
      {"promotions:\n  - picture: p.jpg\n    code: luna\n    first_day: 2024-02-30\n"
       "    last_day: 2024-03-01\n",
       4, "must be a day written YYYY-MM-DD, not '2024-02-30'"},
      {"", 1, "the manifest is empty"},
  };
  // One folder serves all cases, as each overwrites manifest.yaml. The diagnostics are created
  // anew in the loop, so nothing reported for one case can satisfy the next.
  test::TempDir temp{"manifest"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeText(temp / "manifest.yaml", c.text);
    std::vector<Diagnostic> diagnostics;
    readManifest(temp / "manifest.yaml", diagnostics);
    // Looks for the one diagnostic the case is about; others may accompany it.
    EXPECT_TRUE(has(diagnostics, Diagnostic::Level::Error, c.line, c.words)) << listed(diagnostics);
    // front() on an empty vector is undefined, so the test has to stop here when nothing was
    // reported.
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().mark.file, (temp / "manifest.yaml").string());
  }
}

TEST(ReadManifest, PathsAreTakenRelativeToTheManifest) {
  test::TempDir temp{"manifest"};
  // The sources go one folder below the temporary one and the manifest is opened by its full path,
  // so its relative names cannot be resolved by way of the working directory.
  test::writeManifestSources(temp / "campaigns");
  std::vector<Diagnostic> diagnostics;
  const auto manifest = readManifest(temp / "campaigns" / "manifest.yaml", diagnostics);
  ASSERT_TRUE(diagnostics.empty()) << listed(diagnostics);
  // Guards the plain [0] below; the other elements are reached with at(), which throws when one is
  // missing.
  ASSERT_EQ(manifest.clients.size(), 2u);
  const auto& verano = manifest.clients[0].campaigns.at(0);
  // The manifest says "robot/robot.gltf"; the reader must have put the manifest's folder in front.
  // The mark beside the path keeps the line of the manifest that named it, which later checks
  // report.
  EXPECT_EQ(verano.targets.at(1).content.at(0).file.path,
            temp / "campaigns" / "robot" / "robot.gltf");
  EXPECT_EQ(verano.targets.at(1).content.at(0).file.mark.line,
            lineOf(test::sampleManifest(), "model: robot/robot.gltf"));
  EXPECT_EQ(verano.targets.at(1).content.at(0).partVideos.at(0).part, "screen");
  EXPECT_EQ(manifest.promotions.at(0).lastDay, "2999-12-31");
}

// One manifest with a problem of each kind the check looks for, each on its own line.
constexpr const char* kTroubled = R"(clients:
  - name: Luna
    code: luna
    picture: missing.jpg
    logo: text.png
    campaigns:
      - name: Verano
        code: Luna
        picture: campaign.jpg
        thumbnail: thumb.jpg
        target_page: ftp://example.com/verano
        targets:
          - name: poster
            picture: flat.png
            width_cm: 40
            height_cm: 30
            content:
              - video: text.mp4
              - model: empty.gltf
              - model: draco.gltf
              - picture: .hidden.jpg
              - picture: dataset.xml
            links:
              - picture: web.png
                address: javascript:alert(1)
          - name: poster
            picture: poster.png
            width_cm: 40
            height_cm: 30
            content:
              - picture: photo.jpg
          - name: cartel
            picture: cartel.png
            width_cm: 40
            height_cm: 10
            content:
              - picture: other/photo.jpg
              - video: clip.mkv
                transparent: true
              - model: robot/robot.gltf
                part_videos:
                  - part: antenna
                    video: clip.mkv
                sounds:
                  - sound: text.wav
                  - sound: gone.ogg
                  - sound: clip.mkv
                    loop: true
          - name: debil
            picture: weak.png
            width_cm: 32
            height_cm: 18
            content:
              - picture: photo.jpg
  - name: Verano
    code: verano
    picture: client.jpg
    logo: logo.png
    campaigns:
      - name: Otra
        code: " otra"
        picture: campaign.jpg
        thumbnail: thumb.jpg
      - name: Verano
        code: verano
        picture: campaign.jpg
        thumbnail: thumb.jpg
promotions:
  - picture: promo.jpg
    code: nadie
    first_day: 2024-05-02
    last_day: 2024-05-01
)";

// Runs the check over kTroubled, whose form is correct but whose contents are not, then compares
// in both directions: each listed problem must be reported, and nothing beyond the list. A new
// check that fires on kTroubled therefore needs its own row in the table.
TEST(CheckManifest, FindsEveryProblemAtOnceEachOnItsLine) {
  test::TempDir temp{"manifest"};
  // Comes first because it supplies the good pictures copied below and also a manifest.yaml, which
  // kTroubled replaces further down. missing.jpg and gone.ogg are deliberately never created.
  test::writeManifestSources(temp.path());
  test::writeText(temp / "text.png", "not a picture");
  test::writeText(temp / "text.mp4", "not a video");
  test::writeText(temp / "text.wav", "not a sound");
  // Well-formed glTF whose single node refers to no mesh, so the file can be read and the
  // complaint is about the absent geometry.
  test::writeText(temp / "empty.gltf", R"({"asset": {"version": "2.0"}, "nodes": [{}]})");
  // An extension under extensionsRequired is one a loader must support to load the model at all,
  // so the error has to name it.
  test::writeText(temp / "draco.gltf",
                  R"({"asset": {"version": "2.0"},
                      "extensionsRequired": ["KHR_draco_mesh_compression"]})");
  // Both copies hold real picture data, which leaves the file name as the thing to refuse.
  std::filesystem::copy_file(temp / "campaign.jpg", temp / ".hidden.jpg");
  std::filesystem::copy_file(temp / "campaign.jpg", temp / "dataset.xml");
  std::filesystem::create_directories(temp / "other");
  // Has the same file name as the photo.jpg used by the second "poster" target, but is another
  // file. The target "debil" uses the first photo.jpg again, and no row expects a complaint there:
  // repeating one file is allowed, two files under one name are not.
  std::filesystem::copy_file(temp / "client.jpg", temp / "other" / "photo.jpg");
  // Soft shapes on a gradient: a few corners, found slowly.
  ASSERT_TRUE(savePng(makePatternPicture(640, 360, 852221437), temp / "weak.png"));
  // 64 x 48 pixels of 4 bytes, each byte 200: one even colour with no corner to track. The size
  // must match width x height x 4, here 12288.
  Picture flat{64, 48, PixelBytes(64 * 48 * 4, 200)};
  ASSERT_TRUE(savePng(flat, temp / "flat.png"));
  test::writeText(temp / "manifest.yaml", kTroubled);

  std::vector<Diagnostic> diagnostics;
  const auto manifest = readManifest(temp / "manifest.yaml", diagnostics);
  // A form error would leave parts of the manifest unread and make the comparison below
  // meaningless. It also shows that the problems listed next come from the check and not from the
  // reader.
  ASSERT_TRUE(diagnostics.empty()) << listed(diagnostics);
  std::ostringstream progress;
  const auto check = checkManifest(manifest, progress, 4);
  const auto& found = check.diagnostics;
  using L = Diagnostic::Level;
  // The place is given as words and turned into a number by lineOf, so kTroubled can be edited
  // without renumbering. The words must occur first at the wanted spot: the second "poster" is
  // told from the first by including its picture line, and "        code: verano" needs its eight
  // blanks because the client's own code, with four, stands above it.
  struct Expected {
    L level;
    std::string line;  // where it is: the first line with these words
    std::string words;
  } expected[] = {
      {L::Error, "missing.jpg", "client picture: " + (temp / "missing.jpg").string()},
      {L::Error, "text.png", "logo: "},
      {L::Error, "code: Luna",
       "campaign code 'Luna' differs only in case or blanks from client code 'luna'"},
      {L::Error, "ftp:", "'ftp://example.com/verano' is not an http or https address"},
      {L::Error, "flat.png", "target picture cannot be tracked"},
      {L::Error, "text.mp4", "the viewer cannot play this video"},
      {L::Error, "empty.gltf", "has no geometry"},
      {L::Error, "draco.gltf", "KHR_draco_mesh_compression"},
      {L::Error, ".hidden.jpg", "'.hidden.jpg' is not safe as a file name"},
      {L::Error, "picture: dataset.xml", "'dataset.xml' is a name the viewer keeps for its own"},
      {L::Error, "javascript:", "'javascript:alert(1)' is not an http or https address"},
      {L::Error, "- name: poster\n            picture: poster.png",
       "target 'poster' is already in campaign 'Luna'"},
      {L::Warning, "cartel.png",
       "target 'cartel' is printed 40 x 10 cm, which is not the picture's proportions ("},
      {L::Error, "other/photo.jpg", "two different files are named 'photo.jpg' in campaign 'Luna'"},
      {L::Warning, "video: clip.mkv\n                transparent",
       "marked transparent, but its mpeg4 frames carry no alpha"},
      {L::Error, "part: antenna",
       "the model has no part named 'antenna' (its parts: body, screen)"},
      {L::Error, "sound: text.wav", "the viewer cannot play this sound: "},
      {L::Error, "sound: gone.ogg", "gone.ogg: no such file"},
      {L::Error, "sound: clip.mkv",
       "'clip.mkv' does not end as a sound file the viewer plays (.wav .ogg .oga .mp3 .flac "
       ".opus)"},
      {L::Warning, "weak.png", "target 'debil' has quality "},
      {L::Error, "\" otra\"", "campaign code ' otra' starts or ends with blanks"},
      {L::Error, "- name: Otra", "campaign ' otra' has no targets"},
      {L::Error, "name: Verano\n        code: verano", "campaign 'verano' has no targets"},
      {L::Error, "        code: verano", "campaign code 'verano' is also the code of a client"},
      {L::Error, "code: nadie", "the promotion's code 'nadie' is no client's or campaign's code"},
      {L::Error, "last_day", "last day 2024-05-01 is before its first day 2024-05-02"},
  };
  // Uses EXPECT, so one run shows each missing row and not just the first.
  for (const auto& e : expected) {
    const int line = lineOf(kTroubled, e.line);
    EXPECT_TRUE(has(found, e.level, line, e.words)) << "line " << line << ": " << e.words << "\n"
                                                    << listed(found);
  }
  // The rows all point at different lines, so no two can be met by the same diagnostic. Equal
  // counts then mean that nothing unlisted was reported.
  EXPECT_EQ(found.size(), std::size(expected)) << listed(found);
  // In manifest order, so a person can work down the list.
  for (std::size_t i = 1; i < found.size(); ++i) {
    // Neighbours may share a line, hence "less or equal". The table itself is not quite in this
    // order: the blank in Otra's code is listed before its missing targets, which are reported one
    // line higher.
    EXPECT_LE(found[i - 1].mark.line, found[i].mark.line);
  }
  // The measured quality goes to the progress text for a target that draws no quality warning too;
  // cartel is only warned about for its proportions.
  EXPECT_NE(progress.str().find("target cartel: quality "), std::string::npos) << progress.str();
}

// Writes `text` as the manifest at `file`, which must read without form errors, and checks it.
std::vector<Diagnostic> checkedText(const std::filesystem::path& file, const std::string& text) {
  // Replaces any manifest already at that path. Sources the text names must lie relative to the
  // file's folder, so callers write them there first.
  test::writeText(file, text);
  std::vector<Diagnostic> diagnostics;
  const auto manifest = readManifest(file, diagnostics);
  // An EXPECT because ASSERT can only be used in functions returning void. After a form error the
  // check still runs on whatever was read, and the test is already marked as failed.
  EXPECT_TRUE(diagnostics.empty()) << listed(diagnostics);
  std::ostringstream progress;
  // Returns the check's findings alone; those of the reader are not added.
  return checkManifest(manifest, progress, 2).diagnostics;
}

// A file larger than the viewer downloads for its kind, or a picture with more pixels than it
// shows, could never complete a campaign on a phone: each is refused with its size and the
// limit, without being decoded in full (the oversized files here are sparse).
TEST(CheckManifest, FilesAViewerCouldNotDownloadOrShowAreRefused) {
  test::TempDir temp{"manifest"};
  test::writeManifestSources(temp.path());
  auto sparse = [&](const char* name, std::uintmax_t bytes) {
    // resize_file needs an existing file, so an empty one is made first. Growing it adds zeros
    // that need not take up disk space.
    test::writeText(temp / name, "");
    std::filesystem::resize_file(temp / name, bytes);
  };
  // Shifting by 20 multiplies by 1048576, so sizes are in MB of that many bytes: 600 against the
  // video limit of 512 here, 40 against the picture limit of 32 on the next line.
  sparse("film.mp4", std::uintmax_t{600} << 20);
  sparse("heavy.jpg", std::uintmax_t{40} << 20);
  // 8000 x 5001 is 40,008,000 pixels, a single row above the limit of 40 million. The product is
  // computed as size_t because the buffer takes four bytes for each pixel.
  Picture wide{8000, 5001, PixelBytes(std::size_t{8000} * 5001 * 4, 90)};
  ASSERT_TRUE(savePng(wide, temp / "wide.png"));
  std::string text = test::sampleManifest();
  // Each count is the length of the words being replaced, 17 characters for "- video: clip.mkv",
  // and must change with them. If the sample manifest no longer holds the words, find gives npos
  // and replace throws out_of_range, ending the test instead of checking an unchanged text.
  text.replace(text.find("- video: clip.mkv"), 17, "- video: film.mp4");
  text.replace(text.find("picture: web.png"), 16, "picture: heavy.jpg");
  text.replace(text.find("picture: promo.jpg"), 18, "picture: wide.png");
  const auto found = checkedText(temp / "manifest.yaml", text);
  using L = Diagnostic::Level;
  // The line is looked up in the edited text, the one that was checked. Both the file's size and
  // the limit must appear in the message.
  EXPECT_TRUE(has(found, L::Error, lineOf(text, "video: film.mp4"),
                  "film.mp4: 600 MB, over the 512 MB a viewer downloads for it"))
      << listed(found);
  EXPECT_TRUE(has(found, L::Error, lineOf(text, "picture: heavy.jpg"),
                  "heavy.jpg: 40 MB, over the 32 MB a viewer downloads for it"))
      << listed(found);
  EXPECT_TRUE(has(found, L::Error, lineOf(text, "picture: wide.png"),
                  "wide.png: 8000 x 5001 pixels, over the 40 million a viewer shows"))
      << listed(found);
}

// The viewer looks codes up in small letters, the catalogue's side only A-Z of them: a capital
// beyond A-Z in a code is refused, small letters with accents are codes as good as any.
TEST(CheckManifest, CodesWithCapitalsBeyondAToZAreRefused) {
  // "Verano" shows that plain A-Z capitals pass, and "veraño" that a small accented letter does.
  // "VERAÑO" fails on its Ñ alone. "LÚNA" must be recognised as the client's "lúna", so the
  // comparison between codes has to fold accented letters as well.
  struct Case {
    std::string code;
    std::string error;  // empty: none
  } cases[] = {
      {"veraño", ""},
      {"Verano", ""},
      {"VERAÑO",
       "campaign code 'VERAÑO' has capitals beyond A-Z, which the catalogue's lookup cannot "
       "match to what is typed; write it as 'veraño'"},
      {"LÚNA", "differs only in case or blanks from client code 'lúna'"},
  };
  test::TempDir temp{"manifest"};
  test::writeManifestSources(temp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case edits a fresh copy of the sample. The loop below searches from the start until no
    // "code: verano" is left, so a case's code must not begin with "verano": the replacement would
    // be found again and the loop would never end.
    std::string text = test::sampleManifest();
    // The campaign's code, and the promotion's that opens it.
    for (std::size_t at; (at = text.find("code: verano")) != std::string::npos;)
      text.replace(at, 12, "code: " + c.code);
    // The clash needs a client code that differs from the campaign's in case only. Against the
    // sample's "luna" the accent would be a second difference.
    if (c.code == "LÚNA") text.replace(text.find("code: luna"), 10, "code: lúna");
    const auto found = checkedText(temp / "manifest.yaml", text);
    // hasErrors is used where no error is due, so warnings do not fail such a case. Where one is
    // due, it must be on the campaign's code line, and further errors may stand beside it.
    if (c.error.empty())
      EXPECT_FALSE(hasErrors(found)) << listed(found);
    else
      EXPECT_TRUE(has(found, Diagnostic::Level::Error, lineOf(text, "code: " + c.code), c.error))
          << listed(found);
  }
}

// Renames the sample's two targets and looks for the warning in one direction: the first is found
// and the second's content shows as well. Whether the second name would also bring up the first is
// not tested.
TEST(CheckManifest, TargetNamesTheLookupConfusesAreWarnedAbout) {
  struct Case {
    std::string first, second;
    bool warned;
  } cases[] = {
      {"poster", "poster_big", true},  // a name inside another
      {"a_c", "abc", true},            // '_' matches any one character
      {"Poster", "my-poster", true},   // letters in either case
      {"poster", "cartel", false},
  };
  test::TempDir temp{"manifest"};
  test::writeManifestSources(temp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    std::string text = test::sampleManifest();
    // Both names replaced are six letters long, which with "name: " makes 12. The last case puts
    // the original names back and so checks the sample as it is.
    text.replace(text.find("name: poster"), 12, "name: " + c.first);
    text.replace(text.find("name: cartel"), 12, "name: " + c.second);
    const auto found = checkedText(temp / "manifest.yaml", text);
    // Compares with the flag, so the last case fails if the warning does appear. "name: poster" is
    // also the start of "name: poster_big"; lineOf gives the right line only while the first
    // target stands above the second in the sample.
    EXPECT_EQ(has(found, Diagnostic::Level::Warning, lineOf(text, "name: " + c.first),
                  "when target '" + c.first +
                      "' is found, the viewer also shows the content of "
                      "target '" +
                      c.second + "'"),
              c.warned)
        << listed(found);
    // Confusable names are reported as warnings only, so no pair here may produce an error, warned
    // about or not.
    EXPECT_FALSE(hasErrors(found)) << listed(found);
  }
}

}  // namespace
}  // namespace ovrenta
