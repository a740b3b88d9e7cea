/*
 * Runs the AR screen through small scripts and checks what a press of its Static tool does to the
 * tracked content. Each test sets up targets and catalogue rows, gives runAr one script of
 * newline-separated commands, then reads back the JSON dumps the script wrote. The order of
 * commands carries the meaning: a press acts on the tracking state at that moment, and a dump
 * keeps the state between two steps.
 */
#include <gtest/gtest.h>

#include "ar/ArScreen.h"

namespace ovrenta::test {
namespace {

using ToolBar = ArScreen;

// The "static" icon's raw-image tint: 91BAD1 selected, white otherwise.
const std::vector<double> kSelected = {145 / 255.0, 186 / 255.0, 209 / 255.0, 1};
const std::vector<double> kWhite = {1, 1, 1, 1};

TEST_F(ToolBar, StaticDetachesAPictureForPanAndAttachesItBack) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  // The whole script has run before the checks below start, so the four states of interest are
  // dumped under four different names.
  auto r = runAr(
      // Nothing tracked: nothing changes.
      "tap Static\n"
      "dump " +
      dumpPath("idle.json") +
      "\n"
      "track poster 3\n"
      "tap Static\n"
      "expect children poster 0\n"
      "dump " +
      dumpPath("detached.json") +
      "\n"
      "touch began 0 500 500\n"
      "touch moved 0 510 500\n"
      "dump " +
      dumpPath("panned.json") +
      "\n"
      "track poster 0\n"
      "tap Static\n"
      "expect children poster 1\n"
      "dump " +
      dumpPath("attached.json") + "\n");
  EXPECT_RAN(r);
  auto idle = readDump("idle.json");
  // The first press came before poster was tracked, so the flag is still off and the icon still
  // white.
  EXPECT_EQ(component(idle, "ARCamera", "Logic")["static"], false);
  expectNear(component(idle, "Canvas/ToolBar/Static/StaticIcon", "RawImage")["color"], kWhite);

  auto detached = readDump("detached.json");
  EXPECT_EQ(component(detached, "ARCamera", "Logic")["static"], true);
  EXPECT_NE(object(detached, "ImageContent"), nullptr);  // a root of the scene now
  EXPECT_EQ(component(detached, "ARCamera", "PinchandZoom")["enabledPinchandZoom"], true);
  EXPECT_EQ(record(detached, "poster")["enabled"], false);
  expectNear(component(detached, "Canvas/ToolBar/Static/StaticIcon", "RawImage")["color"],
             kSelected);

  // 10 pixels to the right moves the camera 0.8 units to its left.
  auto before = (*object(detached, "ARCamera"))["worldPosition"];
  // The dump is a temporary here. auto copies the position out of it before the statement ends.
  auto after = (*object(readDump("panned.json"), "ARCamera"))["worldPosition"];
  EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), -0.8, 1e-3);
  EXPECT_NEAR(after[1].get<double>(), before[1].get<double>(), 1e-3);

  auto attached = readDump("attached.json");
  // The attaching press comes after poster has gone back to state 0, so returning the picture must
  // not depend on its target being tracked.
  EXPECT_EQ(component(attached, "ARCamera", "Logic")["static"], false);
  EXPECT_EQ(record(attached, "poster")["enabled"], true);
  EXPECT_EQ(component(attached, "ARCamera", "PinchandZoom")["enabledPinchandZoom"], false);
  expectNear(component(attached, "Canvas/ToolBar/Static/StaticIcon", "RawImage")["color"], kWhite);
}

// Another target found while a picture is lifted off its own: the camera is the user's to move
// and stays where the pan left it, frame after frame.
TEST_F(ToolBar, PanHoldsWhileAnotherTargetIsTracked) {
  writeTargets({{"uno"}, {"dos"}});
  catalogue.addTarget({100, kCampaign, "uno", "image", "u.png", "0"});
  catalogue.addTarget({101, kCampaign, "dos", "image", "d.png", "0"});
  // The first dump waits two frames after dos is found and the second five frames after the finger
  // lifts. A camera that followed dos would differ by more than the 10-pixel pan.
  auto r = runAr("track uno 3\ntap Static\ntrack dos 3\nframes 2\ndump " + dumpPath("before.json") +
                 "\ntouch began 0 500 500\ntouch moved 0 510 500\ntouch ended 0 510 500\n"
                 "frames 5\ndump " +
                 dumpPath("after.json") + "\n");
  EXPECT_RAN(r);
  auto before = readDump("before.json");
  auto after = readDump("after.json");
  // Still tracked at the end, so the camera did not hold merely because dos was lost.
  EXPECT_EQ(record(after, "dos")["state"], 3);
  auto from = (*object(before, "ARCamera"))["worldPosition"];
  auto to = (*object(after, "ARCamera"))["worldPosition"];
  EXPECT_NEAR(to[0].get<double>() - from[0].get<double>(), -0.8, 1e-3);
  EXPECT_NEAR(to[1].get<double>(), from[1].get<double>(), 1e-3);
  EXPECT_NEAR(to[2].get<double>(), from[2].get<double>(), 1e-3);
}

// For a video the press hands playback to a second, full-screen player, and the next press hands
// it back.
TEST_F(ToolBar, StaticShowsAVideoFullScreen) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "video", "clip.mp4", "0"});
  auto r = runAr(
      "track poster 3\n"
      "tap Static\n"
      "expect visible VideoFull\n"
      "dump " +
      dumpPath("full.json") +
      "\n"
      "tap Static\n"
      "expect hidden VideoFull\n"
      "dump " +
      dumpPath("back.json") + "\n");
  EXPECT_RAN(r);
  auto full = readDump("full.json");
  auto fullPlayer = component(full, "VideoCanvas/VideoFull/VideoFullSurface", "VideoPlayer");
  EXPECT_EQ(fullPlayer["state"], "playing");
  EXPECT_EQ(fullPlayer["url"], "file://" + folder().string() + "/clip.mp4");
  // During full screen the content is found without poster in its path; after the second press it
  // is under poster again. Its own player stops while the other plays the same file.
  EXPECT_EQ(component(full, "VideoContent", "VideoPlayer")["state"], "stopped");
  EXPECT_EQ(component(full, "ARCamera", "PinchandZoom")["enabledPinchandZoom"], false);
  auto back = readDump("back.json");
  EXPECT_EQ(component(back, "VideoCanvas/VideoFull/VideoFullSurface", "VideoPlayer")["state"],
            "unloaded");
  EXPECT_EQ(component(back, "poster/VideoContent", "VideoPlayer")["state"], "playing");
}

// While detached, another target found becomes the current one, but the next press puts the
// content back under its own target.
TEST_F(ToolBar, AttachGoesBackToTheOwnTarget) {
  writeTargets({{"uno"}, {"dos"}});
  catalogue.addTarget({100, kCampaign, "uno", "image", "u.png", "0"});
  catalogue.addTarget({101, kCampaign, "dos", "image", "d.png", "0"});
  // dos must keep its single child as well: the second press may neither put uno's picture there
  // nor take dos's own away.
  auto r = runAr(
      "track uno 3\ntap Static\ntrack dos 3\n"
      "dump " +
      dumpPath("two.json") +
      "\n"
      "tap Static\nexpect children uno 1\nexpect children dos 1\n");
  EXPECT_RAN(r);
  EXPECT_EQ(component(readDump("two.json"), "ARCamera", "CurrentTracker")["currentTarget"], "dos");
}

}  // namespace
}  // namespace ovrenta::test
