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
  argv.insert(argv.end(), {viewerProgram().string(), "--headless", "--server", run.server,
                           "--data-dir", run.dataDir.string(), "--script", scriptFile.string(),
                           "--log", logFile.string()});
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
