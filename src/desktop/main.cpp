/*
 * Builds the LaunchOptions from the command line, the environment, the config file and built-in
 * defaults, then hands them to the viewer or the demo and returns its exit code. The order of the
 * steps decides which source wins, so moving one changes the result. Arguments that do not parse,
 * or a malformed size, end the program with code 2 before either is started.
 */
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "desktop/Demo.h"
#include "desktop/Launch.h"

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  // A variable set to nothing counts as unset.
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ovrenta;
  CLI::App app{"ovrenta: the AR marketing viewer"};
  app.set_version_flag("--version", "ovrenta " OVRENTA_VERSION);
  LaunchOptions options;
  std::string server, dataDir, size, logFile, script;
  app.add_option("--server", server, "content server root URL, ending in /");
  app.add_option("--data-dir", dataDir, "private data folder");
  app.add_option("--lang", options.lang, "language of the phrases")
      ->check(CLI::IsMember({"es", "en"}));
  app.add_option("--camera", options.camera, "synthetic, file:PATH or a device");
  app.add_option("--tracker", options.tracker, "auto or scripted")
      ->check(CLI::IsMember({"auto", "scripted"}));
  app.add_flag("--headless", options.headless, "run without a window, in virtual time");
  app.add_option("--script", script, "script of commands to run (- for standard input)");
  app.add_option("--log", logFile, "write the log to this file instead of stderr");
  app.add_option("--size", size, "screen size WxH");
  app.add_option("--seed", options.seed,
                 "seed of the colours drawn at random, for repeatable screenshots")
      ->check(CLI::NonNegativeNumber);
  CLI::App* demo = app.add_subcommand("demo", "publish the demo, serve it and open the viewer");
  bool demoHeadless = false;
  demo->add_flag("--headless", demoHeadless, "run the demo without a window");

  try {
    // Help and version requests arrive as exceptions derived from ParseError, so they are caught
    // ahead of it; otherwise asking for help would be reported as an error with code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "ovrenta: " << e.what() << "\nRun ovrenta --help for the options.\n";
    return 2;
  }

  options.assetsDir = findAssetsDir();
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path configDir =
      xdgConfig != nullptr && *xdgConfig != '\0'
          ? std::filesystem::path(xdgConfig)
          : std::filesystem::path(home != nullptr ? home : ".") / ".config";
  options.server = server.empty() ? envOr("OVRENTA_SERVER", "") : server;
  // The last argument tells only whether --server was given; a server from OVRENTA_SERVER is
  // passed on as not coming from the command line.
  applyConfigFile(configDir / "ovrenta" / "ovrenta.conf", options, std::cerr, !server.empty());
  if (options.server.empty()) options.server = "https://content.ovrenta.app/sandbox/ovrenta/";
  // back() needs a string that is not empty, which the default above ensures. A root without its
  // final slash gets one here.
  if (options.server.back() != '/') options.server += '/';
  // The outbound addresses: the environment over the config file, then our defaults.
  options.aboutUrl = envOr("OVRENTA_ABOUT_URL", options.aboutUrl);
  options.landingUrl = envOr("OVRENTA_LANDING_URL", options.landingUrl);
  if (options.aboutUrl.empty()) options.aboutUrl = "https://ovrenta.app/about";
  if (options.landingUrl.empty()) options.landingUrl = "https://ovrenta.app/";
  // Read after the config file, so a timeout variable that is set replaces whatever value stood
  // there.
  if (const char* t = std::getenv("OVRENTA_CONNECT_TIMEOUT")) options.connectTimeout = std::atol(t);
  if (const char* t = std::getenv("OVRENTA_STALL_TIMEOUT")) options.stallTimeout = std::atol(t);
  if (const char* t = std::getenv("OVRENTA_REQUEST_TIMEOUT")) options.requestTimeout = std::atol(t);

  // A folder given by the user is taken as it is; the default ones get "ovrenta" appended. Without
  // XDG_DATA_HOME and HOME the result is .local/share/ovrenta under the working directory.
  if (!dataDir.empty()) {
    options.dataDir = dataDir;
  } else {
    const char* xdgData = std::getenv("XDG_DATA_HOME");
    options.dataDir = (xdgData != nullptr && *xdgData != '\0'
                           ? std::filesystem::path(xdgData)
                           : std::filesystem::path(home != nullptr ? home : ".") / ".local/share") /
                      "ovrenta";
  }
  if (!size.empty()) {
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in(size);
    // For 1080x1920, reading the height runs into the end of the text, which sets eof. In
    // 1080x1920px the letters are left over, eof is not set and the size is refused.
    if (!(in >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0 || !in.eof()) {
      std::cerr << "ovrenta: --size takes WIDTHxHEIGHT, such as 1080x1920\n";
      return 2;
    }
    options.width = w;
    options.height = h;
  } else if (!options.headless) {
    // A phone-shaped window that fits on a desktop screen.
    options.width = 540;
    options.height = 960;
  }
  if (!logFile.empty()) options.logFile = logFile;
  if (!script.empty()) options.script = script;
  if (demo->parsed()) {
    // The flag is accepted before or after the word "demo", and either one is enough.
    options.headless = options.headless || demoHeadless;
    return runDemo(options, std::cout, std::cerr);
  }
  // Set after the demo branch has returned, so runDemo() receives the options with it still false.
  options.endProcessWhenDone = true;
  return runViewer(options, std::cout, std::cerr);
}
