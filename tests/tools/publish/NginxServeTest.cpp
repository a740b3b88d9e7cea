// A published tree served by Debian's nginx with the configuration of docs/deploy.md, and the
// viewer walking it, while the business publishes an update.

#include <gtest/gtest.h>

#include <thread>

#include "CatalogueQuery.h"
#include "ManifestSources.h"
#include "NginxProcess.h"
#include "platform/media/Picture.h"
#include "publish/PatternPicture.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"
#include "tools/serve/RawHttp.h"

namespace ovrenta {
namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

class ServedByNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::NginxProcess::installed()) {
      GTEST_SKIP() << test::NginxProcess::kProgram
                   << " is missing: install Debian's nginx-light (scripts/setup does) to serve "
                      "a published tree with the deployment configuration";
    }
    test::writeManifestSources(sources());
    ASSERT_EQ(build(), "");
    auto started = nginx.start(out());
    ASSERT_TRUE(started) << started.error().message;
  }

  // Runs `ovrenta-publish build`; empty when it went well, else what it said.
  std::string build() {
    auto r = test::runProcess({test::publishProgram(), "build",
                               (sources() / "manifest.yaml").string(), "-o", out().string()},
                              kTimeout);
    return r.exitCode == 0 ? "" : r.out + r.err;
  }

  std::filesystem::path sources() const { return temp / "sources"; }
  std::filesystem::path out() const { return temp / "out"; }

  test::RawReply get(const std::string& target, const std::string& headers = "") {
    return test::rawRequest(nginx.port(), target, "GET", std::chrono::seconds(10), headers);
  }

  test::TempDir temp{"nginx-e2e"};
  test::NginxProcess nginx;
};

TEST_F(ServedByNginx, CachesAssetsOnlyWithRevalidationNeverTheVersionOrTheCatalogue) {
  // A temporary file of a publisher caught mid-write.
  test::writeText(out() / "db/assets/1/.client.jpg.77.partial", "half");
  const auto client = test::readText(out() / "db/assets/1/client.jpg");
  struct Case {
    std::string target;
    std::string headers;
    int status;
    std::string cacheControl;
    std::string body;  // empty: not compared
  } cases[] = {
      // The viewer's cache-busting query string changes nothing.
      {"/version.php?i%20=%2012345", "", 200, "no-store", "1\n"},
      {"/db/ovrenta.db", "", 200, "no-store", test::readText(out() / "db/ovrenta.db")},
      {"/db/assets/1/client.jpg?i%20=%207", "", 200, "public, no-cache", client},
      // Promotions are asked for with a doubled slash.
      {"//db/assets/Promos/promo.jpg", "", 200, "public, no-cache",
       test::readText(out() / "db/assets/Promos/promo.jpg")},
      {"/db/assets/1/client.jpg", "Range: bytes=4-13\r\n", 206, "public, no-cache",
       client.substr(4, 10)},
      {"/db/assets/1/.client.jpg.77.partial", "", 404, "", ""},
      {"/db/assets/1/", "", 404, "", ""},
      {"/db/", "", 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.headers);
    const auto reply = get(c.target, c.headers + "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(reply.connected);
    EXPECT_EQ(reply.status, c.status);
    if (c.status >= 400) continue;
    EXPECT_EQ(reply.headers.count("content-encoding"), 0u);
    EXPECT_EQ(reply.headers.count("cache-control") ? reply.headers.at("cache-control") : "",
              c.cacheControl);
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  // An unchanged asset is confirmed without its bytes.
  const auto first = get("/db/assets/1/logo.jpg");
  ASSERT_EQ(first.headers.count("etag"), 1u);
  const auto again =
      get("/db/assets/1/logo.jpg", "If-None-Match: " + first.headers.at("etag") + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
}

// From the start screen, showing catalogue `version`, to Verano's content.
std::string openVerano(int version) {
  return "until idle 30\nexpect screen Main\nexpect text DbVersion \"Db V." +
         std::to_string(version) + "\"\n" + R"(expect visible Promo
tap PromoClose
type Enter "verano"
tap Confirm
until screen Campaign 10
until idle 60
expect notoast ErrorConexion
expect file ovrenta/assets/1/1/downloaded.txt
)";
}

TEST_F(ServedByNginx, AViewerWalksThePublishedTreeAndPicksUpAnUpdatePublishedWhileItRuns) {
  const auto data = temp / "data";
  const auto campaign = data / "ovrenta" / "assets" / "1" / "1";
  // The first walk goes on into the camera view, where the synthetic camera films the printed
  // poster and its picture shows.
  const std::string walk = openVerano(1) +
                           "expect file ovrenta/assets/1/1/robot_ANDROID.vexelpk\n"
                           "expect file ovrenta/assets/1/1/screen\n"
                           "tap OpenAR\nuntil screen Augmented 10\n"
                           "until log \"Trackable poster found\" 60\n"
                           "expect visible poster/ImageContent\n";
  test::ViewerResult first;
  std::thread viewer([&] {
    first = test::runViewer({.server = nginx.rootUrl(), .dataDir = data, .script = walk});
  });
  // The update: the poster's picture and the link's address change, under the same names.
  // It is published as soon as the viewer starts on the campaign's files.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (nginx.accessLog().find("/db/assets/1/1/campaign.jpg") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string manifest = test::readText(sources() / "manifest.yaml");
  manifest.replace(manifest.find("https://example.com/luna"), 24, "https://example.com/nueva");
  test::writeText(sources() / "manifest.yaml", manifest);
  const auto photo = encodeJpeg(makePatternPicture(48, 36, 99));
  ASSERT_TRUE(photo);
  test::writeText(sources() / "photo.jpg", std::string(photo->begin(), photo->end()));
  const auto updated = build();
  viewer.join();
  ASSERT_EQ(updated, "");
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err << first.log;
  EXPECT_TRUE(first.logHas("Trackable poster found")) << first.log;
  // Whichever version it met, what the viewer keeps is whole: the marker is the version of the
  // catalogue it holds.
  EXPECT_EQ(test::queryCatalogue(data / "ovrenta" / "ovrenta.db",
                                 "select version from Campana where id = 1"),
            (test::Rows{{test::readText(campaign / "downloaded.txt")}}));
  // The next visit finds version 2, fetches the campaign again and shows the new picture.
  auto second =
      test::runViewer({.server = nginx.rootUrl(), .dataDir = data, .script = openVerano(2)});
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err << second.log;
  EXPECT_EQ(test::readText(campaign / "downloaded.txt"), "2");
  EXPECT_EQ(test::readText(campaign / "photo.jpg"), test::readText(sources() / "photo.jpg"));
  EXPECT_NE(nginx.accessLog().find("\"GET /version.php?i"), std::string::npos);
  EXPECT_EQ(nginx.errorLog().find("[error]"), std::string::npos) << nginx.errorLog();
}

}  // namespace
}  // namespace ovrenta
