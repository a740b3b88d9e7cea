/*
 * Checks, as whole strings, the server addresses and local file paths derived from Common's
 * settings. The fixture sets the server address, adds Common and runs one frame, in that order,
 * because Common's start works out the values that serverPaths and ContentStore build on. Names
 * holding separators are tried on both sides: addresses escape them, local paths refuse them.
 */
#include <gtest/gtest.h>

#include "app/AppHarness.h"
#include "app/Common.h"
#include "app/ContentStore.h"
#include "app/ServerPaths.h"

namespace ovrenta {
namespace {

struct PathsTest : ::testing::Test {
  test::AppHarness app;
  // Points to a component held by the scene, so it is good only while the app lives.
  Common* common = nullptr;
  void SetUp() override {
    app.runtime->setConfig("server", "https://cdn.example/sandbox/ovrenta/");
    auto& o = app.runtime->scene().createObject("Common");
    common =
        &static_cast<Common&>(o.addComponent(app.runtime->registry().create("Common"), "Common"));
    app.runtime->frame();  // start sets the settings
  }
};

// A target's file name must stay one segment of the address, so its special characters are
// escaped: "my video.mp4" becomes "my%20video.mp4", and in "a/../b#?" each slash turns into %2F, #
// into %23 and ? into %3F, while the dots stay.
TEST_F(PathsTest, ServerAddresses) {
  const Common& c = *common;
  EXPECT_EQ(c.URL_Database, "https://cdn.example/sandbox/ovrenta/db/ovrenta.db");
  EXPECT_EQ(c.URL_Version.rfind("https://cdn.example/sandbox/ovrenta/version.php?i=", 0), 0u);
  struct Case {
    std::string got, expected;
  } cases[] = {
      {serverPaths::clientImage(c, 4, "?S"),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/client.jpg?S"},
      {serverPaths::clientLogo(c, 4, "?S"),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/logo.jpg?S"},
      {serverPaths::campaignThumb(c, 4, 9, "?S"),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/9/thumb.jpg?S"},
      {serverPaths::campaignImage(c, 4, 9),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/9/campaign.jpg"},
      {serverPaths::dataset(c, 4, 9, ".xml", "?S"),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/9/dataset.xml?S"},
      {serverPaths::targetFile(c, 4, 9, "17", "my video.mp4", "?S"),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/9/17/my%20video.mp4?S"},
      {serverPaths::targetFile(c, 4, 9, "17", "a/../b#?", ""),
       "https://cdn.example/sandbox/ovrenta/db/assets/4/9/17/a%2F..%2Fb%23%3F"},
      {serverPaths::promotion(c, "promo.jpg", "?S"),
       "https://cdn.example/sandbox/ovrenta//db/assets/Promos/promo.jpg?S"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.expected);
  // The suffix is appended as it stands, so it must already be escaped, with %20 for its spaces.
  // Two calls in a row must differ, or a cached copy could answer the second.
  std::string suffix = c.cacheBuster();
  EXPECT_EQ(suffix.rfind("?i%20=%20", 0), 0u);
  EXPECT_EQ(suffix.find(' '), std::string::npos);
  EXPECT_NE(c.cacheBuster(), c.cacheBuster());
}

TEST_F(PathsTest, LocalStoreAndPlainNames) {
  ContentStore store(*common);
  std::string base = app.dir.path().string() + "/ovrenta";
  EXPECT_EQ(common->file_Database, base + "/ovrenta.db");
  EXPECT_EQ(store.clientPicture(4), base + "/assets/4/images/client.jpg");
  EXPECT_EQ(store.clientLogo(4), base + "/assets/4/images/logo.jpg");
  EXPECT_EQ(store.campaignThumb(4, 9), base + "/assets/4/9/thumb.jpg");
  EXPECT_EQ(store.versionMarker(4, 9), base + "/assets/4/9/downloaded.txt");
  EXPECT_EQ(store.datasetXml(4, 9), base + "/assets/4/9/dataset.xml");
  EXPECT_EQ(*store.modelPackage(4, 9, "car"), base + "/assets/4/9/car_ANDROID.vexelpk");
  EXPECT_EQ(*store.promotionPicture("p.jpg"), base + "/assets/Promos/p.jpg");
  // Found before any screen starts, where the start screen keeps it.
  EXPECT_EQ(ContentStore::promotionsFolderIn(app.dir.path().string()), store.promotionsFolder());
  // Each would leave the campaign's folder, name the folder itself or reach into another one. The
  // backslash is refused on every platform.
  for (const char* bad : {"", "..", ".", "../x", "a/b", "a\\b", "/etc/passwd"}) {
    auto r = store.campaignFile(4, 9, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find("is not a plain file name"), std::string::npos);
  }
  // The length is given because a plain literal would end at the zero byte and arrive as "a", a
  // name that is accepted.
  EXPECT_FALSE(store.campaignFile(4, 9, std::string("a\0b", 3)));
  EXPECT_FALSE(store.promotionPicture("../../settings.db"));

  // Ids the catalogue hands over as text name the same folders, or are refused.
  EXPECT_EQ(*store.clientFolder("4"), store.clientFolder(4));
  EXPECT_EQ(*store.imagesFolder("4"), store.imagesFolder(4));
  EXPECT_EQ(*store.campaignFolder("4", "9"), store.campaignFolder(4, 9));
  // Each bad id is tried in both places beside a good one, so that neither check can lean on the
  // other.
  for (const char* bad : {"", "..", "../4", "4/9"}) {
    EXPECT_FALSE(store.clientFolder(bad)) << bad;
    EXPECT_FALSE(store.imagesFolder(bad)) << bad;
    EXPECT_FALSE(store.campaignFolder(bad, "9")) << bad;
    EXPECT_FALSE(store.campaignFolder("4", bad)) << bad;
  }
}

}  // namespace
}  // namespace ovrenta
