/*
 * Drives the real viewer through its camera screen and checks what it logs, dumps and draws. Each
 * test first writes targets, catalogue rows and content files, then makes one or more runs with a
 * script, and reads dumps and screenshots once the viewer has exited. By default the script itself
 * reports sightings with "track name state": states 2, 3 and 4 count as found, 0 and 1 as not
 * found. The last two tests replace the tracker arguments to run on a camera instead. Dumps show
 * the state of objects and components, while screenshots are judged by counting pixels of colours
 * that only the test's own pictures should bring in.
 */
#include <gtest/gtest.h>

#include "ar/ArScreen.h"
#include "platform/media/Picture.h"
#include "platform/audio/SoundFixture.h"
#include "platform/models/GlbBuilder.h"
#include "platform/tracking/SyntheticCamera.h"
#include "platform/tracking/TargetDatabase.h"
#include "platform/video/VideoFixture.h"

namespace ovrenta::test {
namespace {

using Ar = ArScreen;

// The whole path of one sighting: database loaded, target reported, picture shown on it, link
// button made, and its address handed to the browser on a tap.
TEST_F(Ar, PictureTargetFoundShowsContentAndLinkButtons) {
  writeTargets({{"poster", 2.5f, 1.5f}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "poster.png", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "web.png", "https://luna.test/web"});
  writePicture(folder() / "poster.png", 400, 200);
  writePicture(folder() / "web.png", 64, 64);
  auto r = runAr(
      "expect log \"Dataset Loaded\"\n"
      "expect hidden Loader\n"
      "track poster 3\n"
      "expect log \"Trackable poster found\"\n"
      "expect children ButtonTools 1\n"
      "dump " +
      dumpPath("found.json") +
      "\n"
      "tap Canvas/ButtonTools/LinkButton\n"
      "expect browser https://luna.test/web\n");
  EXPECT_RAN(r);
  auto dump = readDump("found.json");
  auto renderer = component(dump, "poster/ImageContent", "MeshRenderer");
  ASSERT_TRUE(renderer.is_object()) << dump.dump(1).substr(0, 3000);
  EXPECT_TRUE(renderer["enabled"].get<bool>());
  // The width of poster.png as written above, which shows that the file itself was loaded and not
  // just some texture.
  EXPECT_EQ(renderer["material"]["mainTexture"]["width"], 400);
  const auto* content = object(dump, "poster/ImageContent");
  ASSERT_NE(content, nullptr);
  // A tenth of the target's size: 2.5 and 1.5 give 0.25 and 0.15. The content takes the shape of
  // the target, not that of the 400 x 200 picture.
  expectNear((*content)["scale"], {0.25, 1.0, 0.15});
  auto rec = record(dump, "poster");
  EXPECT_EQ(rec["state"], 3);
  EXPECT_EQ(rec["corners"].size(), 4u);
  auto picture = component(dump, "Canvas/ButtonTools/LinkButton/LinkPicture", "RawImage");
  EXPECT_EQ(picture["texture"]["width"], 64) << picture.dump();
}

// Found reports show and log every time; only tracked to no pose logs a loss, and every
// other report hides all the same.
TEST_F(Ar, StateReportsShowHideAndLogByPair) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "video", "clip.mp4", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "", "https://luna.test/web"});
  // The states run 0, 2, 3, 1, 4, 0, 3, 0. The steps 3 to 1 and 4 to 0 hide the content without
  // logging a loss; only the final 3 to 0 logs one, so both checks that no loss was logged must
  // stand before it.
  auto r = runAr(
      "track poster 0\n"
      "expect nolog \"Trackable poster\"\n"
      "expect children Canvas/ButtonTools 0\n"
      "track poster 2\n"
      "expect children Canvas/ButtonTools 1\n"
      "track poster 3\n"
      "expect children Canvas/ButtonTools 1\n"
      "dump " +
      dumpPath("found.json") +
      "\n"
      "track poster 1\n"
      "expect nolog \"Trackable poster lost\"\n"
      "expect children Canvas/ButtonTools 0\n"
      "dump " +
      dumpPath("limited.json") +
      "\n"
      "track poster 4\n"
      "track poster 0\n"
      "expect nolog \"Trackable poster lost\"\n"
      "track poster 3\n"
      "track poster 0\n"
      "expect log \"Trackable poster lost\"\n");
  EXPECT_RAN(r);
  auto found = readDump("found.json");
  // clip.mp4 is never written here: the player's reported state follows the sighting even when
  // there is no file to show.
  auto player = component(found, "poster/VideoContent", "VideoPlayer");
  EXPECT_EQ(player["state"], "playing") << player.dump();
  EXPECT_EQ(player["url"], "file://" + folder().string() + "/clip.mp4");
  EXPECT_EQ(component(found, "poster/VideoContent", "MeshRenderer")["enabled"], true);
  EXPECT_EQ(component(found, "ARCamera", "CurrentTracker")["currentTarget"], "poster");
  // An empty picture name gives a button without a picture.
  EXPECT_TRUE(component(found, "Canvas/ButtonTools/LinkButton/LinkPicture", "RawImage")["texture"]
                  .is_null());
  // State 1 undoes all that the sighting set up: the player is unloaded, the renderer is off and
  // the camera no longer names a current target.
  auto limited = readDump("limited.json");
  EXPECT_EQ(component(limited, "poster/VideoContent", "VideoPlayer")["state"], "unloaded");
  EXPECT_EQ(component(limited, "poster/VideoContent", "MeshRenderer")["enabled"], false);
  EXPECT_TRUE(component(limited, "ARCamera", "CurrentTracker")["currentTarget"].is_null());
}

// Detected then tracked is one sighting: the video plays on from where it was and the link
// buttons are made once.
TEST_F(Ar, AFoundReportAfterAFoundReportRestartsNothing) {
  writeTargets({{"poster"}});
  VideoFixture clip{"mpeg4", "yuv420p", 20, 10};
  // The frame counter is checked below, so this test needs a clip that really decodes. The writer
  // returns an error text, empty on success.
  ASSERT_EQ(writeVideoFixture(folder() / "clip.mkv", clip), "");
  catalogue.addTarget({100, kCampaign, "poster", "video", "clip.mkv", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "", "https://luna.test/web"});
  auto r = runAr(
      "track poster 2\nwait 0.55\ntrack poster 3\ntrack poster 4\n"
      "expect children Canvas/ButtonTools 1\ndump " +
      dumpPath("d.json") + "\n");
  EXPECT_RAN(r);
  auto player = component(readDump("d.json"), "poster/VideoContent", "VideoPlayer");
  EXPECT_EQ(player["state"], "playing") << player.dump();
  // No wait follows the second and third reports, so a restart at either would leave the counter
  // near 0. Frame 5 or later has to come from the 0.55 of playing before them.
  EXPECT_GE(player["frame"].get<int>(), 5) << player.dump();
}

// What a person sees: no content before its target is found, only the found target's content
// while it is tracked, nothing once it is lost.
TEST_F(Ar, OnlyAFoundTargetsContentIsDrawn) {
  writeTargets({{"uno"}, {"dos"}});
  // Neither colour may occur in the viewer's own screen, because shots with the content hidden
  // must hold not a single pixel of it.
  const std::array<std::uint8_t, 3> magenta{255, 0, 255}, green{0, 255, 0};
  catalogue.addTarget({100, kCampaign, "uno", "image", "u.png", "0"});
  catalogue.addTarget({101, kCampaign, "dos", "image", "d.png", "0"});
  writeSolid(folder() / "u.png", magenta);
  writeSolid(folder() / "d.png", green);
  auto shot = [&](const std::string& name) { return "screenshot " + (dir / name).string() + "\n"; };
  auto r = runAr(shot("before.png") + "track uno 3\n" + shot("uno.png") + "dump " +
                 dumpPath("uno.json") + "\ntrack uno 0\n" + shot("lost.png"));
  EXPECT_RAN(r);
  struct Case {
    const char* shot;
    bool unoShown;
  } cases[] = {{"before.png", false}, {"uno.png", true}, {"lost.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    auto picture = loadPicture(dir / c.shot);
    ASSERT_TRUE(picture) << picture.error().message;
    // With unoShown false this line alone would still accept up to 10000 stray pixels, hence the
    // stricter check for exactly 0 below.
    EXPECT_EQ(countColour(*picture, magenta) > 10000, c.unoShown);
    if (!c.unoShown) {
      EXPECT_EQ(countColour(*picture, magenta), 0);
    }
    // "dos" is in the database but is never reported, so its picture must be absent from all three
    // shots.
    EXPECT_EQ(countColour(*picture, green), 0);
  }
  // The pixels cannot tell a disabled renderer from content that lies out of view; the dump can.
  auto dump = readDump("uno.json");
  EXPECT_EQ(component(dump, "dos/ImageContent", "MeshRenderer")["enabled"], false);
  EXPECT_EQ(component(dump, "uno/ImageContent", "MeshRenderer")["enabled"], true);
}

// What a person sees of a target with two kinds of content that cannot all be drawn: a video
// with no frame (its file is missing) leaves no blank quad, and of two pictures on one target
// the later row lies over the earlier one, the same on every frame.
TEST_F(Ar, ContentWithoutAPictureIsNotDrawnAndLaterRowsLieOver) {
  writeTargets({{"uno"}, {"dos"}});
  const std::array<std::uint8_t, 3> red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255};
  catalogue.addTarget({100, kCampaign, "uno", "image", "r.png", "0"});
  catalogue.addTarget({101, kCampaign, "uno", "image", "g.png", "0"});
  catalogue.addTarget({102, kCampaign, "dos", "video", "missing.mp4", "0"});
  writeSolid(folder() / "r.png", red);
  writeSolid(folder() / "g.png", green);
  auto shot = [&](const std::string& name) { return "screenshot " + (dir / name).string() + "\n"; };
  // "dos" is dropped before "uno" is reported, so the layer shots hold only the two pictures. They
  // are taken at different frames because a drawing order that changes from frame to frame could
  // pass in a single shot.
  auto r = runAr("track dos 3\n" + shot("video.png") + "track dos 0\ntrack uno 3\n" +
                 shot("layers0.png") + "frames 1\n" + shot("layers1.png") + "frames 2\n" +
                 shot("layers2.png"));
  EXPECT_RAN(r);
  // Leaves out the lowest 220 rows, where white may be drawn by the screen itself: rows 0 to 1699
  // are counted. The 1920 is the default screen height, so a test that sets screenSize needs
  // another figure.
  const int aboveToolBar = 1920 - 220;
  auto video = loadPicture(dir / "video.png");
  ASSERT_TRUE(video) << video.error().message;
  EXPECT_EQ(countColour(*video, white, 0, aboveToolBar), 0);
  for (const char* name : {"layers0.png", "layers1.png", "layers2.png"}) {
    SCOPED_TRACE(name);
    auto layers = loadPicture(dir / name);
    ASSERT_TRUE(layers) << layers.error().message;
    EXPECT_GT(countColour(*layers, green), 10000);
    // Both pictures fill the same target, so the opaque later one must cover the earlier one
    // completely.
    EXPECT_EQ(countColour(*layers, red), 0);
  }
}

// A picture's clear pixels (a PNG cut-out) show what lies below them: here the earlier row's
// picture, on a camera the print itself.
TEST_F(Ar, APicturesClearPixelsShowWhatLiesBelow) {
  writeTargets({{"uno"}});
  const std::array<std::uint8_t, 3> red{255, 0, 0}, green{0, 255, 0};
  catalogue.addTarget({100, kCampaign, "uno", "image", "r.png", "0"});
  catalogue.addTarget({101, kCampaign, "uno", "image", "g.png", "0"});
  writeSolid(folder() / "r.png", red);
  // Alpha 0 clears the left half only. The right half stays opaque green, so both colours must be
  // seen in large areas: red through the left, green on the right.
  writeSolid(folder() / "g.png", green, 0);
  auto r = runAr("track uno 3\nscreenshot " + (dir / "cutout.png").string() + "\n");
  EXPECT_RAN(r);
  auto shot = loadPicture(dir / "cutout.png");
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_GT(countColour(*shot, green), 10000);
  EXPECT_GT(countColour(*shot, red), 10000);
}

// Another campaign's target objects stay dark on this campaign's visits, the first and the
// ones after it.
TEST_F(Ar, AnotherCampaignsTargetsStayOffOnLaterVisits) {
  writeTargets({{"uno"}});
  addCampaign(11, "otra");
  // Goes into the folder of campaign 11, beside that of campaign 10, so each campaign has a
  // database of its own.
  writeTargets({{"dos"}}, kClient, 11);
  catalogue.addTarget({100, kCampaign, "uno", "image", "u.png", "0"});
  catalogue.addTarget({101, 11, "dos", "image", "d.png", "0"});
  // Visits "camp" first so that its objects exist, then goes back two screens, since openAr begins
  // on the start screen. The second visit to "otra" goes only as far back as its campaign screen
  // and waits for "entra si" instead of a dataset line.
  auto r = runAr(
      "track uno 3\ntap Back\nuntil screen Campaign 5\nuntil idle 10\ntap Back\n"
      "until screen Main 5\n" +
      openAr("otra") + "dump " + dumpPath("first.json") +
      "\ntap Back\nuntil screen Campaign 5\nuntil idle 10\ntap OpenAR\n"
      "until screen Augmented 5\nuntil log \"entra si\" 5\ndump " +
      dumpPath("later.json") + "\n");
  EXPECT_RAN(r);
  for (const char* name : {"first.json", "later.json"}) {
    SCOPED_TRACE(name);
    auto dump = readDump(name);
    const auto* uno = object(dump, "uno");
    const auto* dos = object(dump, "dos");
    // "uno" must still be in the dump: the objects of the earlier campaign are kept and switched
    // off, not destroyed.
    ASSERT_NE(uno, nullptr) << dump.dump(1).substr(0, 2000);
    ASSERT_NE(dos, nullptr);
    EXPECT_EQ((*uno)["active"], false);
    EXPECT_EQ((*dos)["active"], true);
  }
}

// Four rows give three children, in row order. A last field of "0" picks the plain template, while
// "1" and an empty one both pick the transparent one. The row of kind "Image" with a capital adds
// nothing, so kinds are matched by case.
TEST_F(Ar, VideoTemplateIsChosenByTransparency) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "video", "plain.mp4", "0"});
  catalogue.addTarget({101, kCampaign, "poster", "video", "alpha.webm", "1"});
  catalogue.addTarget({102, kCampaign, "poster", "video", "empty.webm", ""});
  catalogue.addTarget({103, kCampaign, "poster", "Image", "other.png", "0"});
  auto r = runAr("expect children poster 3\ndump " + dumpPath("d.json") + "\n");
  EXPECT_RAN(r);
  auto dump = readDump("d.json");
  const auto* target = object(dump, "poster");
  ASSERT_NE(target, nullptr);
  std::vector<std::string> names;
  for (const auto& c : (*target)["children"]) names.push_back(c["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"VideoContent", "VideoTranspContent", "VideoTranspContent"}));
}

// ab's content query matches abc's rows as well; a missing picture still gives content.
TEST_F(Ar, TargetNameMatchesInsideLongerNames) {
  writeTargets({{"ab"}, {"abc"}});
  catalogue.addTarget({100, kCampaign, "ab", "image", "missing.png", "0"});
  catalogue.addTarget({101, kCampaign, "abc", "image", "missing2.png", "0"});
  // "ab" is contained in "abc", so it takes rows 100 and 101 and gets two children. "abc" is not
  // contained in "ab" and takes row 101 only.
  auto r = runAr("expect children ab 2\nexpect children abc 1\ndump " + dumpPath("d.json") + "\n");
  EXPECT_RAN(r);
  auto renderer = component(readDump("d.json"), "ab/ImageContent", "MeshRenderer");
  // The file is missing, so the content object exists but its material has no texture.
  EXPECT_TRUE(renderer["material"]["mainTexture"].is_null()) << renderer.dump();
}

// Without its database the view says so and goes back to the campaign.
TEST_F(Ar, MissingDatabaseShowsErrorAndReturnsToCampaign) {
  // Only the marker is written: the folder exists and the campaign screen lets the user on, but
  // there is no dataset.xml to open.
  writeFile(folder() / "downloaded.txt", "1");
  // The error stays up for a while before the view leaves: after 2.9 the camera screen must still
  // be there, and the campaign screen must follow within 5.
  auto r = runAr("expect log \"Data set " + folder().string() +
                 "/dataset.xml does not exist.\"\n"
                 "expect log \"Dataset Load Failed\"\n"
                 "expect hidden Loader\n"
                 "expect toast Error\n"
                 "wait 2.9\n"
                 "expect screen Augmented\n"
                 "until screen Campaign 5\n");
  EXPECT_RAN(r);
}

// Only dataset.dat is overwritten and dataset.xml stays as compiled, so the viewer gets past the
// check for a missing file and must report a failed load instead.
TEST_F(Ar, BrokenDatabaseFailsToLoad) {
  writeTargets({{"poster"}});
  writeFile(folder() / "dataset.dat", "OVRT but not really");
  auto r = runAr("expect log \"Failed to load data set " + folder().string() +
                 "/dataset.xml.\"\n"
                 "expect toast Error\n"
                 "until screen Campaign 5\n");
  EXPECT_RAN(r);
}

// A second visit finds the database still active and attaches nothing again: the target
// objects with their content stayed from the first visit, switched off while the campaign
// screen was up. Content left detached goes back under its target when the screen goes.
TEST_F(Ar, TargetObjectsAndContentOutliveAScreenChange) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "video", "clip.mp4", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "", "https://luna.test/web"});
  // The tap on Static leaves the video shown full screen when the user goes back, so the screen
  // closes while the content is away from its target. The second visit waits for "entra si" and
  // then checks by the log that the database was found already loaded.
  auto r = runAr(
      "track poster 3\n"
      "tap Static\n"
      "expect visible VideoFull\n"
      "tap Back\nuntil screen Campaign 5\n"
      "dump " +
      dumpPath("away.json") +
      "\n"
      "until idle 10\ntap OpenAR\n"
      "until screen Augmented 5\nuntil log \"entra si\" 5\n"
      "expect log \"los disponibles" +
      folder().string() +
      "/dataset.xml\"\n"
      "expect log \"esta cargado?True\"\n"
      "expect hidden Loader\n"
      "expect hidden VideoFull\n"
      "track poster 3\n"
      "expect children Canvas/ButtonTools 1\n"
      "dump " +
      dumpPath("again.json") + "\n");
  EXPECT_RAN(r);
  auto away = readDump("away.json");
  const auto* kept = object(away, "poster");
  ASSERT_NE(kept, nullptr) << away.dump(1).substr(0, 2000);
  // The object is off and its sighting is reset to 0, yet its tracking record stays enabled, so
  // the next visit can find it again without loading anything.
  EXPECT_EQ((*kept)["active"], false);
  EXPECT_EQ(component(away, "poster/VideoContent", "VideoPlayer")["state"], "unloaded");
  EXPECT_EQ(component(away, "poster/VideoContent", "MeshRenderer")["enabled"], false);
  EXPECT_EQ(record(away, "poster")["state"], 0);
  EXPECT_EQ(record(away, "poster")["enabled"], true);

  auto again = readDump("again.json");
  const auto* target = object(again, "poster");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ((*target)["active"], true);
  // Exactly one child shows two things: the detached video came back under its target, and the
  // second visit did not attach another copy.
  EXPECT_EQ((*target)["children"].size(), 1u);
  EXPECT_EQ(component(again, "poster/VideoContent", "VideoPlayer")["state"], "playing");
  EXPECT_EQ(component(again, "poster/VideoContent", "MeshRenderer")["enabled"], true);
  EXPECT_EQ(component(again, "ARCamera", "CurrentTracker")["currentTarget"], "poster");
  EXPECT_EQ(record(again, "poster")["state"], 3);
}

// A model package is a GLB named after the model with "_ANDROID.vexelpk" added. A Video extra
// names the part of the model that is to carry the video; a name that matches no part is logged as
// an error, and the rest of the model still works.
TEST_F(Ar, ModelWithVideosOnNamedParts) {
  writeTargets({{"box"}});
  GlbBuilder glb;
  int mat = glb.addMaterial("skin", {1, 0, 0, 1});
  int mesh = glb.addSquareMesh("square", mat);
  // Parents are added before their children, as a child is given the index of its parent. The
  // animation moves this root from height 1 to height 2.
  int root = glb.addNode("modelo3d", -1, {0, 1, 0});
  glb.addNode("pantalla", root, {0.5f, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, mesh);
  glb.addTranslationAnimation("spin", root, {0, 1}, {{0, 1, 0}, {0, 2, 0}});
  writeBytes(folder() / "box_ANDROID.vexelpk", glb.build());
  catalogue.addTarget({100, kCampaign, "box", "model", "box", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Video", "pantalla", "0"});
  catalogue.addExtra({2, 100, kCampaign, "Video", "nowhere", "1"});
  catalogue.addExtra({3, 100, kCampaign, "Link", "web.png", "https://luna.test/"});
  auto r = runAr("track box 3\ndump " + dumpPath("d.json") + "\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: addVideos: no model part named nowhere")) << r.log;
  auto dump = readDump("d.json");
  const auto* model = object(dump, "box/modelo3d");
  ASSERT_NE(model, nullptr) << dump.dump(1).substr(0, 2000);
  EXPECT_EQ(component(dump, "box/modelo3d", "Animation")["clip"], "spin");
  EXPECT_EQ(component(dump, "box/modelo3d", "Animation")["playing"], true);
  auto part = component(dump, "box/modelo3d/pantalla", "MeshRenderer");
  // The part was built with the material "skin", so this name shows that the video material has
  // replaced it.
  EXPECT_EQ(part["material"]["name"], "VideoNormal");
  auto carrier = component(dump, "box/modelo3d/pantalla/VideoEmpty", "VideoPlayer");
  EXPECT_EQ(carrier["state"], "playing");
  // The player sits on a child object of its own, VideoEmpty, but draws onto the part above it.
  EXPECT_EQ(carrier["renderTargets"], nlohmann::json({"box/modelo3d/pantalla"}));
}

// A model's own sound and the target's sound extras play while the target is found, through
// the viewer's silent output headless; one that does not decode is an error line.
TEST_F(Ar, ModelSoundsAndSoundExtrasPlayWhileFound) {
  writeTargets({{"box"}});
  // Comes after writeTargets, which creates the folder that the sound files are written into.
  ASSERT_EQ(test::writeSoundFixture(folder() / "loop.wav", {"pcm_s16le", 24000, 1, 0.5}), "");
  ASSERT_EQ(test::writeSoundFixture(folder() / "musica.ogg", {"libvorbis", 44100, 2, 20}), "");
  // Begins like an MP3 file but holds no sound, so decoding must fail.
  writeBytes(folder() / "roto.mp3", {'I', 'D', '3', 0, 0, 0});
  GlbBuilder glb;
  int root = glb.addNode("modelo3d");
  int speaker = glb.addNode("altavoz", root);
  // This sound is packed into the model itself, while the two sound files below are named by
  // extras of the same kind, "Video", that elsewhere names model parts.
  glb.addSound(speaker, test::readBytes(folder() / "loop.wav"), "audio/wav", 0.5f, true);
  writeBytes(folder() / "box_ANDROID.vexelpk", glb.build());
  catalogue.addTarget({100, kCampaign, "box", "model", "box", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Video", "musica.ogg", "0"});
  catalogue.addExtra({2, 100, kCampaign, "Video", "roto.mp3", "1"});
  auto r = runAr("track box 3\ndump " + dumpPath("found.json") + "\ntrack box 0\ndump " +
                 dumpPath("lost.json") + "\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("error: audio: " + (folder() / "roto.mp3").string() + ": ")) << r.log;
  // File names of sounds must not be looked up as parts of the model, or each of them would log
  // this error.
  EXPECT_FALSE(r.logHas("no model part named")) << r.log;
  auto found = readDump("found.json");
  auto own = component(found, "box/modelo3d/altavoz", "AudioSource");
  EXPECT_EQ(own["playing"], true) << own.dump();
  auto extra = component(found, "box/modelo3d/musica.ogg", "AudioSource");
  EXPECT_EQ(extra["playing"], true) << extra.dump();
  EXPECT_EQ(extra["clip"], "file://" + (folder() / "musica.ogg").string());
  // The source that failed to decode still exists under the model; it just does not play.
  EXPECT_EQ(component(found, "box/modelo3d/roto.mp3", "AudioSource")["playing"], false);
  auto lost = readDump("lost.json");
  for (const char* path : {"box/modelo3d/altavoz", "box/modelo3d/musica.ogg"})
    EXPECT_EQ(component(lost, path, "AudioSource")["playing"], false) << path;
}

// Two ways to fail with different outcomes. Bytes that are no model give a log line, no toast, and
// the view stays. A valid package whose only node is "otro", not "modelo3d" as in the tests above,
// shows an error and ends on the start screen, not on the campaign screen.
TEST_F(Ar, ModelFailures) {
  struct Case {
    std::string bytes;
    bool toMain;
  };
  GlbBuilder noModel;
  noModel.addNode("otro");
  auto glb = noModel.build();
  // Built from iterators so that zero bytes inside the GLB do not cut the string short.
  const Case cases[] = {{"not a model", false}, {std::string(glb.begin(), glb.end()), true}};
  for (const auto& c : cases) {
    writeTargets({{"box"}});
    writeFile(folder() / "box_ANDROID.vexelpk", c.bytes);
    // Both passes share one fixture, so without a fresh catalogue the second would add target 100
    // twice. The new one lacks the rows made by the constructor, so client and campaign are added
    // again.
    catalogue = CatalogueWriter();
    catalogue.addClient({kClient, "Luna", "luna"});
    catalogue.addCampaign({kCampaign, kClient, "Primavera", "camp", false, 1, "x"});
    catalogue.addTarget({100, kCampaign, "box", "model", "box", "0"});
    std::string script = c.toMain ? "expect toast Error\nexpect hidden Loader\nwait 2.9\n"
                                    "expect screen Augmented\nuntil screen Main 5\n"
                                    "expect toast Error\n"
                                  : "expect log \"the model package failed to load\"\n"
                                    "expect notoast Error\nexpect screen Augmented\n";
    auto r = runAr(script);
    EXPECT_RAN(r);
  }
}

// A camera that cannot be opened leaves the view black: it says so on the screen, not only in
// the log; with a camera, nothing is said.
TEST_F(Ar, ACameraThatCannotBeOpenedIsSaidOnTheScreen) {
  writeTargets({{"poster", 2.5f, 1.5f}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  // run() reads `tracker` at each call, so one test can make two runs with different cameras on
  // the same data folder.
  tracker = {"--tracker", "auto", "--camera", "/dev/ovrenta-no-such-camera"};
  auto none = runAr("until log \"Dataset Loaded\" 20\nexpect toast NoCamera\n");
  EXPECT_RAN(none);
  EXPECT_TRUE(none.logHas("no camera pictures")) << none.log;
  tracker = {"--tracker", "auto", "--camera", "synthetic"};
  // The five frames give a missing-camera message time to appear, so that its absence means
  // something.
  EXPECT_RAN(runAr("until log \"Dataset Loaded\" 20\nframes 5\nexpect notoast NoCamera\n"));
}

// The camera tracker on the synthetic camera finds a printed target, and its outline in the
// dump is where the camera drew the picture in that frame.
TEST_F(Ar, CameraTrackerFindsThePrintedTargetWhereTheCameraDrewIt) {
  tracker = {"--tracker", "auto", "--camera", "synthetic"};
  writeTargets({{"poster", 2.5f, 1.5f}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  auto r = runAr("until log \"Trackable poster found\" 20\ndump " + dumpPath("found.json") + "\n");
  EXPECT_RAN(r);
  EXPECT_TRUE(r.logHas("camera: synthetic camera")) << r.log;
  auto dump = readDump("found.json");
  auto rec = record(dump, "poster");
  ASSERT_TRUE(rec.is_object()) << dump.dump(1).substr(0, 2000);
  // The tracker decides the state by itself here, so either of these two found states is accepted.
  EXPECT_GE(rec["state"].get<int>(), 2);
  EXPECT_LE(rec["state"].get<int>(), 3);
  EXPECT_EQ(component(dump, "poster/ImageContent", "MeshRenderer")["enabled"], true);

  // The same scene filmed again here, up to the frame the record was measured in.
  long frame = rec["frame"].get<long>();
  // A negative frame would make the loop below read nothing and leave no truth to compare with.
  ASSERT_GE(frame, 0);
  // Loads the same database that the viewer used, as the demo scene is built from its targets.
  auto database = TargetDatabase::load(folder() / "dataset.xml");
  ASSERT_TRUE(database) << database.error().message;
  SyntheticCamera camera(SyntheticScene::demo(*database));
  CameraFrame picture;
  // Frames count from 0, so frame 0 takes one read and frame n takes n + 1. This relies on the
  // synthetic camera giving the same pictures in the same order on every run.
  for (long i = 0; i <= frame; ++i) ASSERT_TRUE(camera.read(picture));
  // The database holds one target, so the first entry is "poster".
  const SyntheticTruth& truth = camera.truth().at(0);
  ASSERT_TRUE(truth.visible);
  ASSERT_EQ(rec["corners"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "corner " << i);
    // Corners are compared in the same order, each within 3 pixels in x and in y, which leaves
    // room for the error of a real measurement.
    EXPECT_NEAR(rec["corners"][i][0].get<double>(), truth.corners[i].x, 3.0);
    EXPECT_NEAR(rec["corners"][i][1].get<double>(), truth.corners[i].y, 3.0);
  }
}

}  // namespace
}  // namespace ovrenta::test
