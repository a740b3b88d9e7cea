/*
 * Starts the real viewer and publisher as child processes and supplies the script text that steers
 * the viewer. Both programs are looked up in one folder, so setting OVRENTA_BIN_DIR switches them
 * together. A viewer run writes its script to a file, names that file on the command line, waits
 * for the process and gathers exit state, output and log into one result.
 */
#include "support/ViewerRun.h"

#include <fstream>
#include <sstream>

#include "support/RunProcess.h"

namespace ovrenta::test {

ProcessResult publishFixtureTree(const std::filesystem::path& tree) {
  const auto publish = viewerProgram().parent_path() / "ovrenta-publish";
  return runProcess({publish.string(), "fixture", "-o", tree.string()}, std::chrono::seconds(60));
}

bool publishDemoTree(const std::filesystem::path& tree) {
  const auto publish = viewerProgram().parent_path() / "ovrenta-publish";
  const auto manifest = std::filesystem::path(OVRENTA_SOURCE_DIR) / "assets/demo/manifest.yaml";
  return runProcess({publish.string(), "build", manifest.string(), "-o", tree.string()},
                    std::chrono::seconds(300))
             .exitCode == 0;
}

std::string cameraViewLines() {
  return "tap OpenAR\nuntil screen Augmented 20\nuntil log \"Dataset Load\" 30\nframes 60\n";
}

std::string demoCameraVisit() {
  return "until idle 60\nexpect screen Main\ntap PromoClose\ntype Enter \"luna\"\ntap Confirm\n"
         "until screen Client 20\nuntil idle 60\ntap Canvas/Campaigns/campaign0\n"
         "until screen Campaign 20\nuntil idle 120\nexpect file ovrenta/assets/1/1/downloaded.txt\n" +
         cameraViewLines() + "expect nolog \"Dataset Load Failed\"\n";
}

std::filesystem::path viewerProgram() {
  // An empty value counts as unset; otherwise the path would be a bare "ovrenta", relative to
  // wherever the test was started.
  if (const char* dir = std::getenv("OVRENTA_BIN_DIR"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir) / "ovrenta";
  return std::filesystem::path(OVRENTA_BINARY_DIR) / "bin" / "ovrenta";
}

std::vector<std::string> viewerCommand(const std::string& server,
                                       const std::filesystem::path& dataDir,
                                       const std::filesystem::path& scriptFile) {
  return {viewerProgram().string(), "--headless", "--server",         server, "--data-dir",
          dataDir.string(),         "--script",   scriptFile.string()};
}

ViewerResult runViewer(const ViewerRun& run) {
  std::filesystem::create_directories(run.dataDir);
  // A data folder x/data gives x/data.script and x/data.log. The path must not end in a slash:
  // filename() would be empty and both files would land inside the data folder.
  std::filesystem::path base = run.dataDir.parent_path();
  std::string stem = run.dataDir.filename().string();
  std::filesystem::path scriptFile = base / (stem + ".script");
  std::filesystem::path logFile = base / (stem + ".log");
  // A second run on the same data folder has the same log name and must not read back the first
  // run's text.
  std::filesystem::remove(logFile);
  {
    // The block closes the stream, so the whole script is written out before the viewer opens it.
    std::ofstream f(scriptFile);
    f << run.script;
  }
  std::vector<std::string> argv;
  if (!run.env.empty()) {
    // env takes the NAME=value words first and the program after them.
    argv.push_back("env");
    for (const auto& e : run.env) argv.push_back(e);
  }
  auto command = viewerCommand(run.server, run.dataDir, scriptFile);
  argv.insert(argv.end(), command.begin(), command.end());
  argv.insert(argv.end(), {"--log", logFile.string()});
  argv.insert(argv.end(), run.extraArgs.begin(), run.extraArgs.end());
  ProcessResult p = runProcess(argv, run.timeout);
  ViewerResult r;
  r.exitCode = p.exitCode;
  r.timedOut = p.timedOut;
  r.out = std::move(p.out);
  r.err = std::move(p.err);
  std::ifstream in(logFile);
  std::stringstream text;
  text << in.rdbuf();
  r.log = text.str();
  return r;
}

}  // namespace ovrenta::test
