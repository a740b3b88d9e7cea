/*
 * Plays a whole demo on one machine: publishes a campaign, serves it from a content server and
 * runs the viewer against that server. The order is fixed, since the server needs the published
 * tree and the viewer needs the address the server prints once it listens. Child output, viewer
 * data and logs go into a new folder under /tmp, which stays there for the user to look into. The
 * server is stopped when the viewer has returned, and the viewer's code becomes the result.
 */
#include "desktop/Demo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/Files.h"

extern char** environ;

namespace ovrenta {

namespace {

// A variable that is set but empty counts as no display.
bool displayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return true;
  return false;
}

std::filesystem::path programDir() {
  std::error_code ec;
  // The link names the running executable, so the sibling programs are found whatever the current
  // directory is.
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// Starts a sibling program with its output in files; returns its pid or -1.
pid_t start(const std::vector<std::string>& argv, const std::filesystem::path& outFile,
            const std::filesystem::path& errFile) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay alive until the spawn returns. The
  // null added below ends the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input comes from /dev/null so that a child never reads from the user's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// What a program wrote to `file` so far; nothing when it wrote nothing.
std::string readFile(const std::filesystem::path& file) {
  return files::readText(file).value_or(std::string());
}

}  // namespace

int runDemo(LaunchOptions options, std::ostream& out, std::ostream& err) {
  std::filesystem::path bin = programDir();
  std::filesystem::path publish = bin / "ovrenta-publish";
  std::filesystem::path serve = bin / "ovrenta-serve";
  if (!std::filesystem::exists(publish) || !std::filesystem::exists(serve)) {
    err << "ovrenta demo: ovrenta-publish and ovrenta-serve must sit beside ovrenta in "
        << bin.string() << "\n";
    return 2;
  }
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/ovrenta-demo.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    err << "ovrenta demo: cannot make a work folder in /tmp\n";
    return 1;
  }
  std::filesystem::path work = pattern;
  std::filesystem::path tree = work / "tree";

  // The demo campaign is published as a business publishes its own: from a manifest.
  const std::filesystem::path manifest =
      std::filesystem::absolute(options.assetsDir / "demo" / "manifest.yaml");
  out << "demo: publishing " << manifest.string() << " into " << tree.string() << "\n";
  pid_t p = start({publish.string(), "build", manifest.string(), "-o", tree.string()},
                  work / "publish.out", work / "publish.err");
  int status = 0;
  // Publishing has to finish before the server starts. A child that could not be started, was
  // ended by a signal or returned a nonzero code counts as a failure.
  if (p < 0 || waitpid(p, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    err << "ovrenta demo: publishing failed:\n"
        << readFile(work / "publish.out") << readFile(work / "publish.err");
    return 1;
  }
  out << readFile(work / "publish.out");

  // Port 0 leaves the choice of a free port to the system, so the address must be read back from
  // the server's output.
  pid_t server = start(
      {serve.string(), tree.string(), "--port", "0", "--log", (work / "requests.log").string()},
      work / "serve.out", work / "serve.err");
  std::string url;
  // Up to 200 tries 25 ms apart give the server about five seconds.
  for (int i = 0; i < 200 && server > 0 && url.empty(); ++i) {
    std::string text = readFile(work / "serve.out");
    std::size_t at = text.find("listening on ");
    // The line end is required so that a half-written address is not taken; the 13 below is the
    // length of "listening on ".
    std::size_t end = text.find('\n', at);
    if (at != std::string::npos && end != std::string::npos)
      url = text.substr(at + 13, end - at - 13);
    if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (url.empty()) {
    if (server > 0) kill(server, SIGTERM);
    err << "ovrenta demo: the content server did not start:\n" << readFile(work / "serve.err");
    return 1;
  }
  out << "demo: content server at " << url << "\n";

  options.server = url;
  options.dataDir = work / "data";
  options.logFile = work / "ovrenta.log";
  options.script = (options.assetsDir / "demo" / "start.script").string();
  // The viewer runs inside the work folder, where demo-main.json is looked for afterwards; the
  // caller's directory is restored after the run.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(work);
  // On a desktop the walk is shown in a window, in real time; without a display, or when the
  // window cannot open, it runs headless.
  if (!options.headless && !displayAvailable()) {
    out << "demo: no display, so the walk runs headless\n";
    options.headless = true;
  }
  out << "demo: running the viewer " << (options.headless ? "headless" : "in a window")
      << " with the demo walk " << *options.script << "\n";
  int rc = runViewer(options, out, err);
  // Code 2 from a windowed run is taken as a window that did not open. The second run is headless,
  // so there is no third.
  if (rc == 2 && !options.headless) {
    out << "demo: the window did not open, so the walk runs headless\n";
    options.headless = true;
    rc = runViewer(options, out, err);
  }
  std::filesystem::current_path(previous);
  kill(server, SIGTERM);
  // Waiting reaps the child and makes sure the server has ended before its request log is printed.
  waitpid(server, &status, 0);

  out << "demo: what the viewer did:\n" << readFile(work / "ovrenta.log");
  out << "demo: requests the server answered:\n" << readFile(work / "requests.log");
  std::string dump = readFile(work / "demo-main.json");
  // The match starts at the opening quote, hence the + 1: "Db V.7" in the dump prints as Db V.7. A
  // missing dump reads as empty text and prints nothing.
  std::size_t version = dump.find("\"Db V.");
  if (version != std::string::npos) {
    std::size_t end = dump.find('"', version + 1);
    out << "demo: the start screen shows the catalogue version "
        << dump.substr(version + 1, end - version - 1) << "\n";
  }
  out << "demo: log " << (work / "ovrenta.log").string() << ", scene dumps and screenshots in "
      << work.string() << "\n";
  return rc;
}

}  // namespace ovrenta
