#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ovrenta {

class ComponentRegistry;

// What the command line, the environment and the config file decided.
struct LaunchOptions {
  std::string server;
  std::filesystem::path dataDir;
  std::string lang = "es";
  std::string camera = "synthetic";
  std::string tracker = "auto";
  bool headless = false;
  std::optional<std::string> script;  // a file, or "-" for standard input
  std::optional<std::filesystem::path> logFile;
  int width = 1080;
  int height = 1920;
  std::string aboutUrl;
  std::string landingUrl;
  long connectTimeout = 15;
  long stallTimeout = 30;
  long requestTimeout = 600;
  std::vector<std::string> browserCommand{"xdg-open"};
  std::vector<std::string> shareCommand{"xdg-open"};
  std::filesystem::path assetsDir;
  // Seeds what the screens draw at random (the campaign cards' colours), for repeatable
  // pictures; empty: a fresh seed each run.
  std::string seed;
  // The program ends with the viewer (main, not the demo or tests): once the app has quit,
  // its files are written and no transfer is in flight, the process ends at once instead of
  // taking every screen object and library apart first.
  bool endProcessWhenDone = false;
};

// Reads `key = value` lines of the config file into options the command line
// did not set. Unknown keys are reported on `err` and ignored.
void applyConfigFile(const std::filesystem::path& file, LaunchOptions& options, std::ostream& err,
                     bool serverFromCommandLine);

// The folder holding layouts and phrases: OVRENTA_ASSETS, else beside the
// program (share/ovrenta/assets or the source tree's assets).
std::filesystem::path findAssetsDir();

// Every kind the screens' layouts name.
void registerViewerKinds(ComponentRegistry& registry);

// Runs the viewer; returns the process exit code.
int runViewer(const LaunchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ovrenta
