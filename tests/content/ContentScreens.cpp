/*
 * Builds the served content tree, runs the viewer against it and reads back what happened. A test
 * normally publishes first, since that starts the server, then runs scripts and checks the request
 * log, stored files or scene dumps. Runs within one test share a data folder, so later runs see
 * what earlier ones stored. The log position in seen_ is shared too, so reading requests consumes
 * them.
 */
#include "content/ContentScreens.h"

#include <fstream>
#include <sstream>

#include "platform/system/Phrases.h"
#include "publish/TreeWriter.h"

namespace ovrenta::test {

// May be called again to change the content: the tree is rewritten while the running server keeps
// its port. A failed ASSERT here leaves only this helper, not the calling test.
void ContentScreens::publish(const CatalogueWriter& catalogue) {
  TreeWriter writer(tree());
  auto written = writer.write(catalogue);
  ASSERT_TRUE(written) << written.error().message;
  for (const auto& campaign : catalogue.campaigns()) {
    std::filesystem::path folder = std::filesystem::path("db/assets") /
                                   std::to_string(campaign.idEmpresa) / std::to_string(campaign.id);
    serveFile(folder / "dataset.dat", "OVRT dat of " + std::to_string(campaign.id));
    serveFile(folder / "dataset.xml", "<targets format=\"ovrenta-targets\" version=\"1\"/>");
  }
  if (server.port() == 0) {
    auto started = server.start(tree());
    ASSERT_TRUE(started) << started.error().message;
  }
}

void ContentScreens::serveFile(const std::filesystem::path& relative, const std::string& bytes) {
  writeFile(tree() / relative, bytes);
}

ViewerResult ContentScreens::run(const std::string& script, const std::string& url) {
  ViewerRun r;
  r.server = url.empty() ? server.rootUrl() : url;
  r.dataDir = data();
  r.script = script;
  r.extraArgs = {"--lang", "en"};
  return runViewer(r);
}

// The log is fetched whole each time and read from seen_ onward. A line such as "GET
// /db/assets/1/logo.jpg?a 200" becomes the path "/db/assets/1/logo.jpg", the query "?a" and the
// status 200.
std::vector<Fetched> ContentScreens::contentRequests() {
  std::vector<Fetched> out;
  auto lines = server.requests();
  for (std::size_t i = seen_; i < lines.size(); ++i) {
    std::istringstream words(lines[i]);
    std::string method, target;
    int status = 0;
    words >> method >> target >> status;
    if (target.rfind("/db/assets/", 0) != 0) continue;
    auto q = target.find('?');
    // Without a question mark q is npos, and substr(0, npos) yields the whole target.
    out.push_back({target.substr(0, q), q == std::string::npos ? "" : target.substr(q), status});
  }
  // Moves past the skipped lines as well, so requests outside the content folder are not scanned
  // again.
  seen_ = lines.size();
  return out;
}

std::vector<std::string> ContentScreens::contentPaths() {
  std::vector<std::string> out;
  for (const auto& f : contentRequests()) out.push_back(f.path);
  return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so tests check
// existence separately where that matters.
std::string ContentScreens::readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ContentScreens::writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Exceptions are off: a missing or malformed dump gives a discarded value, which component turns
// into null.
nlohmann::json ContentScreens::readDump(const std::string& name) {
  return nlohmann::json::parse(readFile(dir / name), nullptr, false);
}

namespace {
// Depth first, a parent before its children, and the first match wins. The pointer refers into the
// given JSON and is valid only while that lives unchanged.
const nlohmann::json* findPath(const nlohmann::json& objects, const std::string& path) {
  for (const auto& o : objects) {
    if (o.value("path", "") == path) return &o;
    if (o.contains("children")) {
      if (const auto* found = findPath(o["children"], path)) return found;
    }
  }
  return nullptr;
}
}  // namespace

// Returns a copy, or JSON null at whichever step the search fails. Indexing that null with further
// keys gives null again, so a caller's comparison fails instead of throwing.
nlohmann::json ContentScreens::component(const nlohmann::json& dump, const std::string& path,
                                         const std::string& kind) {
  if (!dump.is_object() || !dump.contains("objects")) return nullptr;
  const auto* object = findPath(dump["objects"], path);
  if (object == nullptr) return nullptr;
  for (const auto& c : (*object)["components"])
    if (c.value("kind", "") == kind) return c;
  return nullptr;
}

std::string ContentScreens::phrase(const std::string& name) {
  // Loaded on the first call and kept for later tests in the same process.
  static Phrases phrases =
      *Phrases::load(std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets/phrases/en.json");
  return phrases.text(name);
}

// The code is typed in quotes, and the script must already be on Main, so each run starts from
// there.
std::string openCode(const std::string& code, const std::string& screen) {
  return "until idle 20\nexpect screen Main\ntype Enter \"" + code +
         "\"\ntap Confirm\nuntil screen " + screen + " 10\n";
}

}  // namespace ovrenta::test
