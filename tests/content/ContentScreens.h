#pragma once

// What the client and campaign screen tests share: a content tree served by
// a real ovrenta-serve, a fresh private data folder, runs of the real viewer
// and the server's request log as the witness of what was fetched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"
#include "publish/CatalogueWriter.h"

namespace ovrenta::test {

// An address on which nothing listens: every request fails as offline.
inline constexpr const char* kOffline = "http://127.0.0.1:9/";

// One request of the log, split: "/db/assets/1/client.jpg" and its query.
struct Fetched {
  std::string path;
  std::string query;
  int status = 0;
};

class ContentScreens : public ::testing::Test {
 protected:
  TempDir dir{"content"};
  ServerProcess server;

  std::filesystem::path tree() { return dir / "tree"; }
  std::filesystem::path data() { return dir / "data"; }
  std::filesystem::path base() { return data() / "ovrenta"; }
  std::filesystem::path assets() { return base() / "assets"; }

  // Writes the tree (catalogue, version, pictures, a target database for
  // every campaign) and starts the server on the first call.
  void publish(const CatalogueWriter& catalogue);
  // A file of the tree, relative to its root.
  void serveFile(const std::filesystem::path& relative, const std::string& bytes);

  // Runs the viewer with the script; `url` empty means the test's server.
  ViewerResult run(const std::string& script, const std::string& url = "");

  // The content requests (below /db/assets/) the server answered since the
  // last call, in order.
  std::vector<Fetched> contentRequests();
  // Only their paths.
  std::vector<std::string> contentPaths();

  static std::string readFile(const std::filesystem::path& file);
  static void writeFile(const std::filesystem::path& file, const std::string& text);

  // A scene dump the script wrote (relative to the test's folder), and the
  // component of `kind` on the object at `path`; null when there is none.
  nlohmann::json readDump(const std::string& name);
  static nlohmann::json component(const nlohmann::json& dump, const std::string& path,
                                  const std::string& kind);
  // Where a script's "dump NAME" writes inside the test's folder.
  std::string dumpPath(const std::string& name) { return (dir / name).string(); }

  // The phrase's text in English, as the runs show it.
  static std::string phrase(const std::string& name);

 private:
  std::size_t seen_ = 0;
};

// Script lines that open a code from the start screen and wait for `screen`
// to finish loading.
std::string openCode(const std::string& code, const std::string& screen);

}  // namespace ovrenta::test

#define EXPECT_RAN(result) \
  EXPECT_EQ((result).exitCode, 0) << (result).err << "\n--- log ---\n" << (result).log
