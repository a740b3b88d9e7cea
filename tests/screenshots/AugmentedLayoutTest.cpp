/*
 * Taps the buttons of the "Augmented" screen by name and checks that the layout's wiring leads to
 * the right screenshot action. The fixture registers the component kinds, loads the screen and
 * hands its canvas to the probe renderer, whose colour tells whether the canvas was shown when a
 * frame was read. The one test shares, saves and clears in a row, and each step counts on the
 * files and shares left by the one before.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/AppHarness.h"
#include "ar/ArKinds.h"
#include "platform/media/Picture.h"
#include "platform/store/Files.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/ui/Button.h"
#include "screenshots/ScreenshotKinds.h"
#include "screenshots/Screenshot_now.h"
#include "screenshots/UiProbeRenderer.h"

namespace ovrenta {
namespace {

using test::AppHarness;
using test::UiProbeRenderer;

// The camera screen as its layout wires it, without a tracking engine: the tool bar's buttons
// reach the screenshot component, and the whole canvas, tool bar and link buttons, is the UI that
// a shared capture leaves out.
struct AugmentedLayoutTest : ::testing::Test {
  AppHarness app;
  UiProbeRenderer renderer{*app.runtime};
  Object* ui = nullptr;

  void SetUp() override {
    registerArKinds(runtime().registry());
    registerScreenshotKinds(runtime().registry());
    // 24 pixels, so each one gets its own number in the probe's blue channel, which holds 256.
    runtime().setScreenSize({6, 4});
    runtime().setRenderer(&renderer);
    ASSERT_TRUE(runtime().loadScreenNow("Augmented"));
    runtime().frame();
    ui = runtime().scene().find("Canvas");
    ASSERT_NE(ui, nullptr);
    renderer.ui = ui;
  }
  // The renderer is declared after the app and so destroyed before it; the runtime must let go of
  // the pointer first.
  void TearDown() override { runtime().setRenderer(nullptr); }

  Runtime& runtime() { return *app.runtime; }
  const std::vector<ShareRequest>& shares() { return runtime().handlers().shares(); }
  // A failed assertion here leaves only this helper, and the test carries on after the call.
  void tap(const std::string& button) {
    Object* o = runtime().scene().find(button);
    ASSERT_NE(o, nullptr) << button;
    ASSERT_NE(o->getComponent<Button>(), nullptr) << button;
    o->getComponent<Button>()->tap();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime().frame();
  }
};

TEST_F(AugmentedLayoutTest, TheToolBarSharesCapturesAndClearsThem) {
  tap("Share");
  EXPECT_FALSE(ui->activeSelf());
  // These parts sit under the hidden canvas, so the lookup has to include inactive objects.
  for (const char* part : {"Canvas/ToolBar", "Canvas/ButtonTools"})
    EXPECT_FALSE(runtime().scene().find(part, Inactive::Include)->activeInHierarchy()) << part;
  frames(10);
  ASSERT_EQ(shares().size(), 1u);
  EXPECT_EQ(shares()[0].file, app.dir / "screenshot.png");
  EXPECT_EQ(shares()[0].text, "Look what I found with ovrenta");
  EXPECT_TRUE(ui->activeSelf());
  auto shared = loadPicture(shares()[0].file);
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_TRUE(shared->pixels == renderer.frame(false).pixels) << "the tool bar is in the capture";

  auto* shots = runtime().scene().find("ARCamera")->getComponent<Screenshot_now>();
  ASSERT_NE(shots, nullptr);
  // A fixed clock makes the file name predictable. tm_year counts from 1900 and tm_mon from 0, so
  // 124, 2 and 5 mean 5 March 2024.
  shots->localTime = [] {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    return t;
  };
  tap("Screenshot");
  runtime().frame();
  ASSERT_EQ(shares().size(), 2u);
  EXPECT_EQ(shares()[1].file, app.dir / "05-03-2024_14:07:09_screenshot.png");
  EXPECT_EQ(shares()[1].text, "");
  auto saved = loadPicture(shares()[1].file);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(saved->pixels == renderer.frame(true).pixels) << "the tool bar is missing";

  tap("ClearShots");
  EXPECT_FALSE(files::fileExists(app.dir / "screenshot.png"));
  EXPECT_FALSE(files::fileExists(app.dir / "05-03-2024_14:07:09_screenshot.png"));
  // Clearing takes the pictures and leaves the other files beside them.
  EXPECT_TRUE(files::fileExists(app.dir / "settings.db"));
}

}  // namespace
}  // namespace ovrenta
