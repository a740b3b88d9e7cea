#include <gtest/gtest.h>

#include "ar/ArScreen.h"
#include "platform/models/GlbBuilder.h"

namespace ovrenta::test {
namespace {

using Ar = ArScreen;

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
  EXPECT_EQ(renderer["material"]["mainTexture"]["width"], 400);
  const auto* content = object(dump, "poster/ImageContent");
  ASSERT_NE(content, nullptr);
  expectNear((*content)["scale"], {0.25, 1.0, 0.15});
  auto rec = record(dump, "poster");
  EXPECT_EQ(rec["state"], 3);
  EXPECT_EQ(rec["corners"].size(), 4u);
  auto picture = component(dump, "Canvas/ButtonTools/LinkButton/LinkPicture", "RawImage");
  EXPECT_EQ(picture["texture"]["width"], 64) << picture.dump();
}

}  // namespace
}  // namespace ovrenta::test
