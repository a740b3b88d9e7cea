/*
 * Lays a campaign out on disk and runs the viewer on it. The constructor seeds an in-memory
 * catalogue with one client and one campaign; a test then adds rows to it and writes files
 * straight into the campaign folder. The rows reach the disk only when run() writes ovrenta.db, so
 * they must be added before it. What the viewer dumped is read back by readDump and searched by
 * object, component and record, which give null when the dump could not be read.
 */
#include "ar/ArScreen.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/media/Picture.h"
#include "platform/tracking/TargetCompiler.h"
#include "publish/PatternPicture.h"
#include "publish/TargetPicture.h"

namespace ovrenta::test {

namespace {
// Nothing listens here: the start and campaign screens run offline on what the folder holds.
constexpr const char* kOffline = "http://127.0.0.1:9/";

// The weights sum to 100, so white stays 255 and the result fits a byte: pure green gives 255 * 59
// / 100 = 150. Pixels are four bytes each, and the fourth is ignored.
GrayImage gray(const Picture& p) {
  GrayImage g;
  g.width = p.width;
  g.height = p.height;
  g.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < g.pixels.size(); ++i)
    g.pixels[i] = static_cast<std::uint8_t>(
        (p.pixels[i * 4] * 30 + p.pixels[i * 4 + 1] * 59 + p.pixels[i * 4 + 2] * 11) / 100);
  return g;
}

// Searches depth first, a parent before its children, so the first of several objects with one
// path wins. The pointer leads into `objects` and is valid only as long as that dump lives.
const nlohmann::json* findPath(const nlohmann::json& objects, const std::string& path) {
  for (const auto& o : objects) {
    if (o.value("path", "") == path) return &o;
    if (o.contains("children"))
      if (const auto* found = findPath(o["children"], path)) return found;
  }
  return nullptr;
}
}  // namespace

ArScreen::ArScreen() {
  catalogue.addClient({kClient, "Luna", "luna"});
  catalogue.addCampaign({kCampaign, kClient, "Primavera", "camp", false, 1, "https://luna.test/"});
}

std::filesystem::path ArScreen::campaignFolder(std::int64_t client, std::int64_t campaign) {
  return base() / "assets" / std::to_string(client) / std::to_string(campaign);
}

void ArScreen::addCampaign(std::int64_t id, const std::string& code) {
  catalogue.addCampaign({id, kClient, "Otra " + code, code, false, 1, "https://luna.test/"});
}

void ArScreen::writeTargets(const std::vector<TargetSpec>& targets, std::int64_t client,
                            std::int64_t campaign) {
  std::vector<TargetImage> images;
  // Printable target pictures, as campaigns use; try seeds until one compiles.
  std::uint32_t seed = static_cast<std::uint32_t>(campaign * 100);
  // The seed carries on from one target to the next, so no two targets of a call share one:
  // campaign 10 tries 1001, 1002 and so on, campaign 11 starts at 1101.
  for (const auto& t : targets) {
    for (int tries = 0; tries < 20; ++tries) {
      TargetImage image{t.name, gray(makeTargetPicture(400, 240, ++seed)), t.width, t.height};
      if (TargetCompiler::compile({image})) {
        images.push_back(std::move(image));
        break;
      }
    }
  }
  auto compiled = TargetCompiler::compile(images);
  // A failed ASSERT leaves only this function, before the marker is written; the calling test runs
  // on.
  ASSERT_TRUE(compiled.has_value()) << "target pictures: " << compiled.error().message;
  auto folder = campaignFolder(client, campaign);
  auto saved = compiled->database.save(folder);
  ASSERT_TRUE(saved) << saved.error().message;
  writeFile(folder / "downloaded.txt", "1");
}

void ArScreen::writePicture(const std::filesystem::path& file, int width, int height) {
  auto png = encodePng(makePatternPicture(width, height, 7));
  ASSERT_TRUE(png);
  writeBytes(file, *png);
}

void ArScreen::writeSolid(const std::filesystem::path& file, std::array<std::uint8_t, 3> rgb,
                          std::uint8_t leftAlpha) {
  Picture p{16, 16, {}};
  for (int i = 0; i < p.width * p.height; ++i) {
    // Column 7 (i = 23) still belongs to the left half; column 8 (i = 24) is opaque.
    const std::uint8_t alpha = i % p.width < p.width / 2 ? leftAlpha : 255;
    p.pixels.insert(p.pixels.end(), {rgb[0], rgb[1], rgb[2], alpha});
  }
  auto png = encodePng(p);
  ASSERT_TRUE(png);
  writeBytes(file, *png);
}

void ArScreen::writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

void ArScreen::writeBytes(const std::filesystem::path& file,
                          const std::vector<std::uint8_t>& bytes) {
  writeFile(file, std::string(bytes.begin(), bytes.end()));
}

ViewerResult ArScreen::run(const std::string& script) {
  auto written = catalogue.write(base() / "ovrenta.db");
  // EXPECT, since ASSERT returns without a value and cannot be used in a function with a result.
  EXPECT_TRUE(written) << written.error().message;
  ViewerRun r;
  r.server = kOffline;
  r.dataDir = data();
  r.script = script;
  r.extraArgs = {"--lang", "en"};
  r.extraArgs.insert(r.extraArgs.end(), tracker.begin(), tracker.end());
  if (!screenSize.empty()) r.extraArgs.insert(r.extraArgs.end(), {"--size", screenSize});
  return runViewer(r);
}

ViewerResult ArScreen::runAr(const std::string& script, const std::string& code) {
  return run(openAr(code) + script);
}

nlohmann::json ArScreen::readDump(const std::string& name) {
  std::ifstream in(dir / name);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a missing or broken dump parses to a discarded value; is_object() is then
  // false and the lookups return null.
  return nlohmann::json::parse(text.str(), nullptr, false);
}

const nlohmann::json* ArScreen::object(const nlohmann::json& dump, const std::string& path) {
  if (!dump.is_object() || !dump.contains("objects")) return nullptr;
  return findPath(dump["objects"], path);
}

// Returns a copy, so the dump may be a temporary here, unlike with object().
nlohmann::json ArScreen::component(const nlohmann::json& dump, const std::string& path,
                                   const std::string& kind) {
  const auto* o = object(dump, path);
  if (o == nullptr) return nullptr;
  for (const auto& c : (*o)["components"])
    if (c.value("kind", "") == kind) return c;
  return nullptr;
}

nlohmann::json ArScreen::record(const nlohmann::json& dump, const std::string& target) {
  if (!dump.is_object()) return nullptr;
  for (const auto& r : dump["tracking"])
    if (r.value("target", "") == target) return r;
  return nullptr;
}

int countColour(const Picture& shot, std::array<std::uint8_t, 3> rgb, int top, int bottom) {
  const auto rowBytes = static_cast<std::size_t>(shot.width) * 4;
  // For a shot 1080 wide, a bottom of 1700 ends at byte 1080 * 4 * 1700 = 7344000. `bottom` must
  // not exceed the height, as the loop does not check it.
  const std::size_t end = bottom < 0 ? shot.pixels.size() : rowBytes * bottom;
  int n = 0;
  for (std::size_t i = rowBytes * top; i + 3 < end; i += 4) {
    bool near = true;
    for (std::size_t c = 0; c < 3; ++c) near = near && std::abs(shot.pixels[i + c] - rgb[c]) <= 8;
    n += near ? 1 : 0;
  }
  return n;
}

void expectNear(const nlohmann::json& actual, const std::vector<double>& expected) {
  ASSERT_TRUE(actual.is_array()) << actual.dump();
  ASSERT_EQ(actual.size(), expected.size()) << actual.dump();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i].get<double>(), expected[i], 1e-4) << actual.dump();
}

// The last wait looks for "Dataset Load", the common start of "Dataset Loaded" and "Dataset Load
// Failed", so tests of a broken database get through here too. The text ends with a newline, so a
// caller's script can follow directly.
std::string openAr(const std::string& code) {
  return "until idle 20\nexpect screen Main\ntype Enter \"" + code +
         "\"\ntap Confirm\nuntil screen Campaign 10\nuntil idle 20\n# the offline toast of the "
         "start screen fades first\nwait 2.5\ntap OpenAR\n"
         "until screen Augmented 10\nuntil log \"Dataset Load\" 10\n";
}

}  // namespace ovrenta::test
