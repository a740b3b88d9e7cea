#include "support/ViewerRun.h"

#include <fstream>
#include <sstream>

#include "support/RunProcess.h"

namespace ovrenta::test {

std::filesystem::path viewerProgram() {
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
  std::filesystem::path base = run.dataDir.parent_path();
  std::string stem = run.dataDir.filename().string();
  std::filesystem::path scriptFile = base / (stem + ".script");
  std::filesystem::path logFile = base / (stem + ".log");
  std::filesystem::remove(logFile);
  {
    std::ofstream f(scriptFile);
    f << run.script;
  }
  std::vector<std::string> argv;
  if (!run.env.empty()) {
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
