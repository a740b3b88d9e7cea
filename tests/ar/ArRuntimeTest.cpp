#include <gtest/gtest.h>

#include "ar/ArRuntime.h"
#include "ar/Augmented.h"
#include "ar/CurrentTracker.h"
#include "ar/DefaultTrackableEventHandler.h"
#include "ar/Logic.h"
#include "platform/arsession/ArDataSet.h"
#include "platform/scene3d/AudioSource.h"
#include "platform/scene3d/MeshRenderer.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/ui/Widgets.h"
#include "platform/video/VideoPlayer.h"

namespace ovrenta::test {
namespace {

// The parameter is the number of other campaigns whose databases are active before the screen
// opens.
class OtherDatabases : public ArRuntime, public ::testing::WithParamInterface<int> {};

// Databases of other campaigns that are active when the screen opens are switched off and
// stay loaded; the wanted one is loaded beside them, and their records are left as they were.
TEST_P(OtherDatabases, AreDeactivatedAndStayLoaded) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  std::vector<ArDataSet*> others;
  std::vector<std::string> listed;
  // With a parameter of 2 this makes campaigns 11 and 12 with targets otro0 and otro1. Their
  // databases are loaded and activated before openScreen, so the screen meets them already
  // switched on.
  for (int i = 0; i < GetParam(); ++i) {
    std::int64_t id = kCampaign + 1 + i;
    addCampaign(id, "otra" + std::to_string(i));
    writeTargets({{"otro" + std::to_string(i)}}, kClient, id);
    others.push_back(&loadDatabase(id, true));
    listed.push_back("los disponibles" + databasePath(id));
  }
  openScreen();
  EXPECT_TRUE(log().contains("Dataset Loaded"));
  // Comparing whole vectors checks number and order as well: the databases are logged in the order
  // they were loaded, and a repeated line fails just like a missing one.
  EXPECT_EQ(lines("los disponibles"), listed);
  EXPECT_EQ(lines("entra y caarga"), std::vector<std::string>{"entra y caarga0"});
  EXPECT_EQ(lines("esta cargado?"), std::vector<std::string>{"esta cargado?False"});
  for (const ArDataSet* ds : others) {
    EXPECT_TRUE(ds->loaded());
    EXPECT_FALSE(ds->active());
  }
  auto active = session->imageTracker().activeDataSets();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]->path(), databasePath(kCampaign));
  for (int i = 0; i < GetParam(); ++i) {
    ArTrackable* t = trackable("otro" + std::to_string(i));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->targetObject(), nullptr);
    // The generic name, the inactive state and the absent handler together show that the screen
    // did not prepare the objects of the other databases, although their trackables still exist.
    EXPECT_EQ(t->targetObject()->name(), "ImageTarget");
    EXPECT_FALSE(t->targetObject()->activeSelf());
    EXPECT_EQ(t->targetObject()->getComponent<DefaultTrackableEventHandler>(), nullptr);
  }
  Object* poster = find("poster");
  ASSERT_NE(poster, nullptr);
  EXPECT_TRUE(poster->activeSelf());
  EXPECT_EQ(poster->childCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OneOrTwo, OtherDatabases, ::testing::Values(1, 2));

// A target object that already carries a handler is named and switched on again, and gets
// no second copy of its content.
TEST_F(ArRuntime, PreparedTargetObjectGetsNoContentTwice) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  openScreen();
  auto* augmented = find("Common")->getComponent<Augmented>();
  ASSERT_NE(augmented->dataSet, nullptr);
  Object* target = find("poster");
  ASSERT_NE(target, nullptr);
  // Undoes the name and active state set when the screen opened, so that the second pass has
  // something visible to restore.
  target->setName("renamed");
  target->setActive(false);
  // The first pass over this data set ran while the screen opened; this one meets objects that
  // already have a handler and content.
  augmented->createAugmentedTrackers(*augmented->dataSet);
  EXPECT_EQ(target->name(), "poster");
  EXPECT_TRUE(target->activeSelf());
  EXPECT_EQ(target->childCount(), 1u);
  // Inactive objects are included so that a second handler hidden on a switched-off child would be
  // counted too.
  EXPECT_EQ(target->getComponentsInChildren<DefaultTrackableEventHandler>(Inactive::Include).size(),
            1u);
}

// Players and sounds on inactive objects are neither started nor stopped; renderers are
// switched all the same; content lifted off the target is not touched.
TEST_F(ArRuntime, ReportsSwitchWhatHangsBelowTheTarget) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  openScreen();
  Object* target = find("poster");
  ASSERT_NE(target, nullptr);
  Object& off = target->addChild("Off");
  off.setActive(false);
  auto& offPlayer = off.addComponent<VideoPlayer>();
  // With an address set, the Unloaded state expected below cannot come from the player having
  // nothing to open.
  offPlayer.url = "file:///nowhere.mp4";
  auto& offAudio = off.addComponent<AudioSource>();
  auto& offRenderer = off.addComponent<MeshRenderer>();
  // Starts disabled so that being switched on by the report can be told from being left alone.
  offRenderer.setEnabled(false);
  auto& onAudio = target->addChild("On").addComponent<AudioSource>();
  Object* content = find("poster/ImageContent");
  ASSERT_NE(content, nullptr);
  // The content becomes a top-level object and is out of reach of a walk over the target's
  // children. It was looked up beforehand because the path "poster/ImageContent" does not lead to
  // it any more.
  content->setParent(nullptr);
  auto* lifted = content->getComponent<MeshRenderer>();
  lifted->setEnabled(false);

  ASSERT_TRUE(scripted->report("poster", 3));
  EXPECT_EQ(offPlayer.state(), VideoState::Unloaded);
  EXPECT_FALSE(offAudio.isPlaying());
  EXPECT_TRUE(offRenderer.enabled());
  EXPECT_TRUE(onAudio.isPlaying());
  EXPECT_FALSE(lifted->enabled());

  // Puts the sound and the lifted renderer in the state opposite to what a loss would give them.
  // If they are unchanged after the report, the loss did not reach them.
  offAudio.play();
  lifted->setEnabled(true);
  ASSERT_TRUE(scripted->report("poster", 0));
  EXPECT_TRUE(log().contains("Trackable poster lost"));
  EXPECT_TRUE(offAudio.isPlaying());
  EXPECT_FALSE(offRenderer.enabled());
  EXPECT_FALSE(onAudio.isPlaying());
  EXPECT_TRUE(lifted->enabled());
}

// Losing one of two tracked targets empties the current target and removes every link
// button, while the other target's content stays shown.
TEST_F(ArRuntime, OneOfTwoTrackedTargetsLost) {
  writeTargets({{"uno"}, {"dos"}});
  catalogue.addTarget({100, kCampaign, "uno", "image", "u.png", "0"});
  catalogue.addTarget({101, kCampaign, "dos", "image", "d.png", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "", "https://luna.test/uno"});
  catalogue.addExtra({2, 101, kCampaign, "Link", "", "https://luna.test/dos"});
  openScreen();
  ASSERT_TRUE(scripted->report("uno", 3));
  ASSERT_TRUE(scripted->report("dos", 3));
  runtime().frame();
  Object* buttons = find("Canvas/ButtonTools");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->childCount(), 2u);
  auto* current = find("ARCamera")->getComponent<CurrentTracker>();
  // Both targets are tracked at this point; the one reported last is the current one.
  EXPECT_EQ(current->currentTarget, trackable("dos"));

  ASSERT_TRUE(scripted->report("dos", 0));
  runtime().frame();
  EXPECT_TRUE(log().contains("Trackable dos lost"));
  EXPECT_EQ(current->currentTarget, nullptr);
  EXPECT_EQ(buttons->childCount(), 0u);
  EXPECT_TRUE(find("uno/ImageContent")->getComponent<MeshRenderer>()->enabled());
  EXPECT_FALSE(find("dos/ImageContent")->getComponent<MeshRenderer>()->enabled());
}

// A camera that stops giving pictures while the view is open (unplugged, taken by another
// program) is said once, as one that could not be opened is.
TEST_F(ArRuntime, ACameraThatStopsLaterIsSaidOnceOnTheScreen) {
  openScreen();
  const std::string noCamera = runtime().phrase("NoCamera");
  for (int i = 0; i < 5; ++i) runtime().frame();
  EXPECT_EQ(runtime().timesToasted(noCamera), 0u);
  scripted->broken = true;
  for (int i = 0; i < 5; ++i) runtime().frame();
  EXPECT_EQ(runtime().timesToasted(noCamera), 1u);
}

// Only web addresses reach the browser; any other link is refused with an error line.
TEST_F(ArRuntime, LinksThatAreNotWebAddressesAreRefused) {
  writeTargets({{"poster"}});
  catalogue.addTarget({100, kCampaign, "poster", "image", "p.png", "0"});
  catalogue.addExtra({1, 100, kCampaign, "Link", "", "javascript:alert(1)"});
  catalogue.addExtra({2, 100, kCampaign, "Link", "", "ftp://luna.test/file"});
  catalogue.addExtra({3, 100, kCampaign, "Link", "", "https://luna.test/web"});
  openScreen();
  ASSERT_TRUE(scripted->report("poster", 3));
  runtime().frame();
  Object* buttons = find("Canvas/ButtonTools");
  ASSERT_EQ(buttons->childCount(), 3u);
  for (const auto& button : buttons->children()) {
    auto tapped = app->ui->tap(*button);
    EXPECT_TRUE(tapped) << tapped.error().message;
  }
  EXPECT_EQ(runtime().handlers().openedUrls(), std::vector<std::string>{"https://luna.test/web"});
  std::vector<std::string> refused;
  for (const auto& line : log().lines())
    if (line.level == LogLevel::Error) refused.push_back(line.text);
  EXPECT_EQ(refused,
            (std::vector<std::string>{"refused to open non-web address: javascript:alert(1)",
                                      "refused to open non-web address: ftp://luna.test/file"}));
  // The person is told, too.
  EXPECT_GT(runtime().timesToasted(runtime().phrase("PageCannotOpen")), 0u);
}

// Colour parts are floats, so they are compared with a tolerance; 1e-6 is far below one 8-bit
// step, 1/255 or about 0.004.
void expectColor(const Color& actual, const Color& expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-6);
  EXPECT_NEAR(actual.g, expected.g, 1e-6);
  EXPECT_NEAR(actual.b, expected.b, 1e-6);
  EXPECT_NEAR(actual.a, expected.a, 1e-6);
}

// Kind 0 tints the vector icon Cs or Cn; any other kind tints the raw image 91BAD1 or white.
TEST_F(ArRuntime, IconTintsByKind) {
  Object& bar = runtime().scene().createObject("Bar");
  auto& logic = bar.addComponent<Logic>();
  Object& icon = runtime().scene().createObject("Icon");
  auto& vector = icon.addComponent<VectorIcon>();
  auto& raw = icon.addComponent<RawImage>();
  const Color cs{1, 1, 1, 1}, cn{1, 1, 1, 138.0f / 255.0f};
  // 91BAD1 split into bytes is 145, 186 and 209, each divided by 255 for the float colour.
  const Color selected{145.0f / 255.0f, 186.0f / 255.0f, 209.0f / 255.0f, 1}, white{1, 1, 1, 1};
  // The rows build on each other, because one icon is carried through all of them and a call
  // changes one of its two colours. Row four (true, 1) sets raw to selected and leaves vector at
  // cn from row three; row five (true, 0) sets vector to cs and raw stays selected; row six
  // (false, 2) turns raw white again. Reordering rows changes the expected values.
  struct Case {
    bool select;
    int type;
    Color vector;
    Color raw;
  } cases[] = {
      {false, 0, cn, white},   {true, 0, cs, white},    {false, 0, cn, white},
      {true, 1, cn, selected}, {true, 0, cs, selected}, {false, 2, cs, white},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "select " << c.select << " kind " << c.type);
    logic.changeIconColor(&icon, c.select, c.type);
    expectColor(vector.color, c.vector);
    expectColor(raw.color, c.raw);
  }
}

}  // namespace
}  // namespace ovrenta::test
