#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ar/ArScreen.h"
#include "platform/media/Picture.h"
#include "support/RunProcess.h"

namespace ovrenta::test {
namespace {

using Demo = ArScreen;

// The demo publishes its manifest and walks from the start screen into the camera view, where
// the synthetic camera's printed poster is found and its film and two link buttons show, then
// the coaster with its floating cup and the steam on it.
TEST_F(Demo, WalksIntoTheCameraViewAndFindsThePoster) {
  auto r = runProcess({viewerProgram().string(), "demo", "--headless"}, std::chrono::seconds(120));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string marker = "scene dumps and screenshots in ";
  std::size_t at = r.out.find(marker);
  ASSERT_NE(at, std::string::npos) << r.out;
  std::size_t end = r.out.find('\n', at);
  std::error_code ec;
  std::filesystem::path work = r.out.substr(at + marker.size(), end - at - marker.size());
  auto readDump = [&work](const char* name) {
    std::ifstream in(work / name);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  };
  auto dump = readDump("demo-ar.json");
  auto model = readDump("demo-model.json");
  std::vector<std::string> shots;
  for (const char* name : {"demo-main.png", "demo-client.png", "demo-campaign.png", "demo-ar.png",
                           "demo-model.png"})
    if (std::filesystem::file_size(work / name, ec) > 0) shots.push_back(name);
  auto camera = loadPicture(work / "demo-ar.png");
  std::filesystem::remove_all(work);
  // The camera view's top row is the synthetic camera's grey picture, not the black clear.
  ASSERT_TRUE(camera) << camera.error().message;
  int brightest = 0;
  for (int x = 0; x < camera->width; ++x) {
    const std::uint8_t* p = &camera->pixels[static_cast<std::size_t>(x) * 4];
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "column " << x;
    brightest = std::max<int>(brightest, p[0]);
  }
  EXPECT_GT(brightest, 64);
  EXPECT_EQ(shots.size(), 5u) << "screenshots missing in " << work;
  EXPECT_NE(r.out.find("published "), std::string::npos) << r.out;

  ASSERT_TRUE(dump.is_object()) << r.out;
  EXPECT_EQ(dump["screen"], "Augmented");
  auto poster = record(dump, "verano_cartel");
  ASSERT_TRUE(poster.is_object()) << dump["tracking"].dump();
  EXPECT_GE(poster["state"].get<int>(), 2);
  auto renderer = component(dump, "verano_cartel/VideoContent", "MeshRenderer");
  EXPECT_EQ(renderer["enabled"], true) << renderer.dump();
  auto film = component(dump, "verano_cartel/VideoContent", "VideoPlayer");
  EXPECT_EQ(film["state"], "playing") << film.dump();
  EXPECT_TRUE(film["url"].get<std::string>().ends_with("/verano.mp4")) << film.dump();
  const auto* buttons = object(dump, "Canvas/ButtonTools");
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ((*buttons)["children"].size(), 2u);

  ASSERT_TRUE(model.is_object()) << r.out;
  EXPECT_TRUE(component(model, "verano_posavasos/modelo3d", "Animation").is_object());
  auto steam = component(model, "verano_posavasos/modelo3d/taza/vapor/VideoEmpty", "VideoPlayer");
  EXPECT_EQ(steam["alpha"], true) << steam.dump();
  EXPECT_EQ(steam["state"], "playing") << steam.dump();
  // The coaster lies at the origin facing +Y; the camera looks at the cup from aside, not from
  // straight above, where it would show only its top.
  const auto* eye = object(model, "ARCamera");
  ASSERT_NE(eye, nullptr);
  const auto& place = (*eye)["worldPosition"];
  const double x = place[0].get<double>(), y = place[1].get<double>(), z = place[2].get<double>();
  const double offNormal = std::acos(y / std::sqrt(x * x + y * y + z * z)) * 180 / 3.14159265;
  EXPECT_GT(offNormal, 25) << place.dump();
}

}  // namespace
}  // namespace ovrenta::test
