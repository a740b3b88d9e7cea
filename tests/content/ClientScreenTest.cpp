// The client screen end to end: the thumbnail chain, the campaign list and
// the offline road, with the server's request log as the witness.
#include <gtest/gtest.h>

#include "content/ContentScreens.h"

namespace ovrenta::test {
namespace {

constexpr const char* kGrid = "Canvas/Campaigns";

// The index is the position in the shown list, not the campaign id: deleted campaign 11 takes no
// place, so item(1) is Summer with id 12.
std::string item(int i) {
  return std::string(kGrid) + "/campaign" + std::to_string(i);
}
std::string itemName(int i) {
  return item(i) + "/Frame/Card/Caption/Name";
}

// Client 1 mixes live campaigns with a deleted one in the middle, so filtering and numbering are
// both exercised. Client 2 has only a deleted campaign, which gives the empty list.
CatalogueWriter clientCatalogue() {
  CatalogueWriter c;
  c.setVersion(5);
  c.addClient({.id = 1, .nombre = "Luna Café", .codigo = "luna"});
  c.addClient({.id = 2, .nombre = "Quiet Ltd", .codigo = "quiet"});
  c.addCampaign({.id = 10, .idEmpresa = 1, .nombre = "Spring", .codigo = "spring"});
  c.addCampaign({.id = 11, .idEmpresa = 1, .nombre = "Old", .codigo = "old", .deleted = true});
  c.addCampaign({.id = 12, .idEmpresa = 1, .nombre = "Summer", .codigo = "summer"});
  c.addCampaign({.id = 13, .idEmpresa = 1, .nombre = "Autumn", .codigo = "autumn"});
  c.addCampaign({.id = 20, .idEmpresa = 2, .nombre = "Gone", .codigo = "gone", .deleted = true});
  return c;
}

// Compared as a whole vector, so order, repeats and extra requests all count. The client's two
// pictures come first, then the thumbnails by catalogue row, with none for deleted campaign 11.
const std::vector<std::string> kFiveDownloads = {
    "/db/assets/1/client.jpg", "/db/assets/1/logo.jpg", "/db/assets/1/10/thumb.jpg",
    "/db/assets/1/12/thumb.jpg", "/db/assets/1/13/thumb.jpg"};

class ClientScreen : public ContentScreens {
 protected:
  // The list as shown: the three live campaigns in catalogue row order, each
  // with its stored thumbnail.
  std::string listed() {
    // The count of 3 comes before the names, so an extra item fails even when the expected three
    // are right.
    std::string s = "expect children " + std::string(kGrid) + " 3\n";
    const char* names[] = {"Spring", "Summer", "Autumn"};
    for (int i = 0; i < 3; ++i) s += "expect text " + itemName(i) + " " + names[i] + "\n";
    return s + "expect hidden Loader\nexpect text Business \"Luna Café\"\n";
  }
};

// The second visit starts with all five files stored and must still request them all. Each pass
// reads only its own requests, because contentRequests moves its mark past what it returned.
TEST_F(ClientScreen, FetchesPictureLogoAndEveryLiveThumbnailOnEachVisitAndListsThemOffline) {
  publish(clientCatalogue());
  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE("visit " + std::to_string(visit));
    auto r = run(openCode("luna", "Client") + "until idle 20\n" + listed() +
                 "expect notoast ErrorConexion\ndump " + dumpPath("client.json") + "\n");
    EXPECT_RAN(r);
    auto fetched = contentRequests();
    std::vector<std::string> paths;
    for (const auto& f : fetched) {
      paths.push_back(f.path);
      // rfind with position 0 can only match at the start, so this is a prefix test that leaves
      // the rest of the query open.
      EXPECT_EQ(f.query.rfind("?i%20=%20", 0), 0u) << f.path << f.query;
      EXPECT_EQ(f.status, 200) << f.path;
    }
    EXPECT_EQ(paths, kFiveDownloads);
    // The leading slash is dropped because the path is joined straight onto the root URL. The log
    // is matched only up to the same prefix as the query above.
    for (const auto& path : kFiveDownloads)
      EXPECT_TRUE(r.logHas("info: " + server.rootUrl() + path.substr(1) + "?i%20=%20")) << path;
    auto dump = readDump("client.json");
    EXPECT_EQ(component(dump, "Canvas/ClientImage", "RawImage")["texture"]["source"],
              (assets() / "1/images/client.jpg").string());
    EXPECT_EQ(component(dump, "Canvas/Logo", "RawImage")["texture"]["source"],
              (assets() / "1/images/logo.jpg").string());
    EXPECT_EQ(component(dump, item(1) + "/Frame/Card/Thumb", "RawImage")["texture"]["source"],
              (assets() / "1/12/thumb.jpg").string());
    EXPECT_EQ(dump["overlay"]["progress"], "5 / 5");
  }
  EXPECT_FALSE(std::filesystem::exists(assets() / "1/11"));

  // This run reuses the data folder of the two visits, so the full list and its names must come
  // from what they stored. With thumbnails on disk, being offline raises neither toast.
  auto offline = run(openCode("luna", "Client") + "until idle 20\n" + listed() +
                         "expect notoast NoInternet2\nexpect notoast ErrorConexion\n",
                     kOffline);
  EXPECT_RAN(offline);
}

// Taps land both on an item itself and on the name nested inside it. The expected ids follow list
// position: item(1) gives 12, itemName(2) gives 13 and itemName(0) gives 10.
TEST_F(ClientScreen, EveryButtonOfAnItemOpensItsCampaign) {
  publish(clientCatalogue());
  struct Case {
    std::string tapped;
    std::string campaignId;
  } cases[] = {{item(1), "12"}, {itemName(2), "13"}, {itemName(0), "10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tapped);
    auto r = run(openCode("luna", "Client") + "until idle 20\ntap " + c.tapped +
                 "\nuntil screen Campaign 10\nexpect key id_Campaign " + c.campaignId +
                 "\nexpect key id_Client 1\nexpect key code_Type Client\n");
    EXPECT_RAN(r);
  }
}

TEST_F(ClientScreen, AFileThatCannotBeFetchedKeepsItsStoredCopyAndEveryCampaignReachable) {
  publish(clientCatalogue());
  auto first = run(openCode("luna", "Client") + "until idle 20\n" + listed());
  EXPECT_RAN(first);
  // The result is dropped on purpose: the call moves the mark past the first run's requests, so
  // contentPaths below sees only those of the faulty run.
  contentRequests();
  // The stored bytes are kept from before the faults, so that a partial or error body written over
  // either file would show as a difference.
  const std::string logo = readFile(assets() / "1/images/logo.jpg");
  const std::string summer = readFile(assets() / "1/12/thumb.jpg");
  // Autumn's thumbnail was never stored: its item shows without a picture.
  std::filesystem::remove(assets() / "1/13/thumb.jpg");
  // Three ways to fail: an error status, a body cut after 10 bytes and a missing file. The cut one
  // matters most for the stored copy, since some bytes do arrive.
  ASSERT_TRUE(server.setFaults(nlohmann::json::array({
      {{"path", "/db/assets/1/logo.jpg"}, {"status", 500}},
      {{"path", "/db/assets/1/12/thumb.jpg"}, {"cutAfterBytes", 10}},
      {{"path", "/db/assets/1/13/thumb.jpg"}, {"status", 404}},
  })));
  // The wait of 3.5 outlasts the return to Main seen in the offline test, which comes after waits
  // of 2.8 and 0.3. Still being on Client therefore shows that failed files do not send the user
  // away.
  auto r = run(openCode("luna", "Client") + "until idle 20\n" + listed() +
               "expect notoast ErrorConexion\nwait 3.5\nexpect screen Client\ndump " +
               dumpPath("client.json") + "\ntap " + itemName(2) +
               "\nuntil screen Campaign 10\nexpect key id_Campaign 13\n");
  EXPECT_RAN(r);
  // A failed file neither stops the chain nor is asked for again: the five requests are the same
  // as in a run without faults.
  EXPECT_EQ(contentPaths(), kFiveDownloads);
  for (const char* path :
       {"db/assets/1/logo.jpg", "db/assets/1/12/thumb.jpg", "db/assets/1/13/thumb.jpg"}) {
    EXPECT_TRUE(r.logHas("error: download failed: " + server.rootUrl() + path)) << path;
  }
  EXPECT_EQ(readFile(assets() / "1/images/logo.jpg"), logo);
  EXPECT_EQ(readFile(assets() / "1/12/thumb.jpg"), summer);
  EXPECT_FALSE(std::filesystem::exists(assets() / "1/13/thumb.jpg"));
  auto dump = readDump("client.json");
  EXPECT_EQ(component(dump, "Canvas/Logo", "RawImage")["texture"]["source"],
            (assets() / "1/images/logo.jpg").string());
  EXPECT_EQ(component(dump, item(1) + "/Frame/Card/Thumb", "RawImage")["texture"]["source"],
            (assets() / "1/12/thumb.jpg").string());
  // A null texture, not a missing item: the third campaign keeps its place and stays tappable
  // without a picture.
  EXPECT_TRUE(component(dump, item(2) + "/Frame/Card/Thumb", "RawImage")["texture"].is_null())
      << component(dump, item(2) + "/Frame/Card/Thumb", "RawImage");

  // Offline, only what is stored is listed.
  ASSERT_TRUE(server.setFaults(nlohmann::json::array()));
  // Autumn has no stored thumbnail, so it drops out here although the online run listed it. Spring
  // and Summer remain, with Summer still at index 1.
  auto offline = run(openCode("luna", "Client") + "until idle 20\nexpect children " + kGrid +
                         " 2\nexpect text " + itemName(1) + " Summer\n",
                     kOffline);
  EXPECT_RAN(offline);
}

// The catalogue is written straight into the viewer's data folder and nothing is published, so the
// client is known but none of its pictures are stored.
TEST_F(ClientScreen, OfflineWithNothingStoredShowsNoInternet2AndReturnsToMain) {
  std::filesystem::create_directories(assets());
  ASSERT_TRUE(clientCatalogue().write(base() / "ovrenta.db"));
  // The toast must be up after two frames with the loader still visible. The waits then bracket
  // the return: still on Client after 2.8, on Main once 0.3 more has passed.
  auto r = run(openCode("luna", "Client") +
                   "frames 2\nexpect toast NoInternet2\nexpect visible Loader\n"
                   "wait 2.8\nexpect screen Client\nwait 0.3\nexpect screen Main\n",
               kOffline);
  EXPECT_RAN(r);
  // The first visit made the client folder with its images folder.
  EXPECT_TRUE(std::filesystem::is_directory(assets() / "1/images"));
}

// An empty list is a valid result when online: the loader goes away and no error is raised.
TEST_F(ClientScreen, AClientWithNoLiveCampaignShowsPictureLogoAndAnEmptyList) {
  publish(clientCatalogue());
  auto r = run(openCode("quiet", "Client") + "until idle 20\nexpect children " + kGrid +
               " 0\nexpect hidden Loader\nexpect notoast ErrorConexion\n");
  EXPECT_RAN(r);
  // Campaign 20 is deleted, so its thumbnail must not be requested. Only the client's own two
  // pictures are.
  EXPECT_EQ(contentPaths(),
            (std::vector<std::string>{"/db/assets/2/client.jpg", "/db/assets/2/logo.jpg"}));
}

TEST_F(ClientScreen, AnExistingClientFolderWithoutImagesFolderStillGetsPictureAndLogo) {
  publish(clientCatalogue());
  // Creating the campaign folder also creates the client folder above it, but no images folder.
  // The viewer must not take the client folder as proof that the images folder exists.
  std::filesystem::create_directories(assets() / "1/10");
  auto r = run(openCode("luna", "Client") + "until idle 20\n" + listed());
  EXPECT_RAN(r);
  EXPECT_TRUE(std::filesystem::exists(assets() / "1/images/client.jpg"));
  EXPECT_TRUE(std::filesystem::exists(assets() / "1/images/logo.jpg"));
}

}  // namespace
}  // namespace ovrenta::test
