#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProcess.h"

namespace ovrenta::test {

// One headless run of the real viewer with a script.
struct ViewerResult {
  int exitCode = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string log;  // the platform log the run wrote
  bool logHas(const std::string& text) const { return log.find(text) != std::string::npos; }
};

struct ViewerRun {
  std::string server;             // root URL, ending in "/"
  std::filesystem::path dataDir;  // the private data folder
  std::string script;             // the script's text
  std::vector<std::string> extraArgs;
  std::vector<std::string> env;  // NAME=value pairs added to the environment
  // Past it the run is ended by SIGKILL (exit code 137, timedOut set); a
  // short one stops the viewer at a moment of its walk, as a crash would.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// Runs `ovrenta --headless` (from OVRENTA_BIN_DIR) with the script written
// to a file beside the data folder; the log goes to a file that is read back.
ViewerResult runViewer(const ViewerRun& run);

std::filesystem::path viewerProgram();

// The command line of a headless run of the viewer against `server` with a script file.
std::vector<std::string> viewerCommand(const std::string& server,
                                       const std::filesystem::path& dataDir,
                                       const std::filesystem::path& scriptFile);

// Writes the small generated tree tests use (`ovrenta-publish fixture`) into `tree`.
ProcessResult publishFixtureTree(const std::filesystem::path& tree);

// Publishes the demo content (assets/demo/manifest.yaml) into `tree` with this
// build's ovrenta-publish, as `./run demo` does; false when that failed.
bool publishDemoTree(const std::filesystem::path& tree);

// Script lines of a person's visit on the demo content: from the start screen
// to the first client's first campaign, its content fetched, then the camera
// view with the tracker loaded and frames drawn.
std::string demoCameraVisit();

// The camera view of the campaign on screen, its content complete: the
// tracker loads the campaign's target database and frames are drawn.
std::string cameraViewLines();

}  // namespace ovrenta::test
