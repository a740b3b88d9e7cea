// The demo walk done by a person at a window: the viewer runs in a window on a virtual X
// display, in real time, and real X mouse clicks and key presses (xdotool) enter the client's
// code, open a campaign, its options menu and its camera view, press the tool bar's static
// button and take a screenshot; then the window is resized, hidden and shown again. The
// viewer's script only watches: it waits for each screen and leaves a scene dump that tells
// this test where to click next. Skipped where Xvfb or xdotool is missing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/Picture.h"
#include "support/RunProcess.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ViewerRun.h"

extern char** environ;

namespace ovrenta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool onPath(const std::string& program) {
  return test::runProcess({"sh", "-c", "command -v " + program}, 10s).exitCode == 0;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program left running in the background, its output in a file and its errors beside it
// (.err); killed at the end.
class Background {
 public:
  Background(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& out) {
    std::vector<std::string> environment(env);
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string errors = out.string() + ".err";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once it has ended; nothing while it runs.
  std::optional<int> exitCode() {
    if (exited_) return code_;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

struct WindowWalk : ::testing::Test {
  test::TempDir dir{"window-walk"};
  test::ServerProcess server;
  std::string display;
  std::unique_ptr<Background> x;
  std::unique_ptr<Background> viewer;
  std::string window;

  void SetUp() override {
    if (!onPath("Xvfb") || !onPath("xdotool"))
      GTEST_SKIP() << "Xvfb and xdotool are needed for a window on a virtual display";
    auto published = test::publishFixtureTree(dir / "tree");
    ASSERT_EQ(published.exitCode, 0) << published.err;
    ASSERT_TRUE(server.start(dir / "tree"));
    // Xvfb picks a free display and writes its number on its output; a loaded machine starts
    // it slowly. Two servers starting at once can pick the same display; the one that loses
    // ends, and is started again.
    for (int attempt = 0; attempt < 5 && display.empty(); ++attempt) {
      x = std::make_unique<Background>(
          std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "800x1100x24",
                                   "-nolisten", "tcp"},
          std::vector<std::string>{}, dir / "xvfb.out");
      ASSERT_TRUE(x->started());
      for (int i = 0; i < 1200 && display.empty() && !x->exitCode(); ++i) {
        std::string out = readAll(dir / "xvfb.out");
        std::size_t end = out.find('\n');
        if (end != std::string::npos && end > 0 && std::isdigit(static_cast<unsigned char>(out[0])))
          display = ":" + out.substr(0, end);
        else
          std::this_thread::sleep_for(50ms);
      }
    }
    ASSERT_FALSE(display.empty()) << readAll(dir / "xvfb.out.err");
  }

  std::string viewerOutput() const {
    return readAll(dir / "viewer.out") + readAll(dir / "viewer.out.err");
  }

  test::ProcessResult xdotool(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProcess(argv, 20s);
  }

  // Waits for the viewer's script to leave `name`, then reads it.
  nlohmann::json waitForDump(const std::string& name) {
    fs::path file = dir / "steps" / name;
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(file)) {
        std::this_thread::sleep_for(100ms);  // written whole by now
        return nlohmann::json::parse(readAll(file), nullptr, false);
      }
      if (auto code = viewer->exitCode()) {
        ADD_FAILURE() << "the viewer ended with " << *code << " before " << name << ":\n"
                      << viewerOutput();
        return {};
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no " << name << " within a minute:\n" << viewerOutput();
    return {};
  }

  static const nlohmann::json* find(const nlohmann::json& objects, const std::string& path) {
    for (const auto& o : objects) {
      if (o.value("path", "") == path) return &o;
      if (o.contains("children"))
        if (const auto* found = find(o["children"], path)) return found;
    }
    return nullptr;
  }

  static std::vector<float> rectOf(const nlohmann::json& dump, const std::string& path) {
    const auto* o = find(dump["objects"], path);
    if (o == nullptr) return {};
    for (const auto& c : (*o)["components"])
      if (c["kind"] == "RectTransform") return c["rect"].get<std::vector<float>>();
    return {};
  }

  // A left click at the middle of the object's rectangle, as the dump gives it (screen pixels
  // from the bottom-left corner; the window's are from the top-left).
  void click(const nlohmann::json& dump, const std::string& path) {
    ASSERT_TRUE(dump.is_object());
    std::vector<float> rect = rectOf(dump, path);
    std::vector<float> screen = rectOf(dump, "Canvas");
    ASSERT_EQ(rect.size(), 4u) << path;
    ASSERT_EQ(screen.size(), 4u);
    int height = static_cast<int>(screen[3]);
    int px = static_cast<int>(rect[0] + rect[2] / 2);
    int py = height - static_cast<int>(rect[1] + rect[3] / 2);
    auto r = xdotool(
        {"mousemove", "--window", window, std::to_string(px), std::to_string(py), "click", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A press and a release a frame or more apart, as a hand makes them.
    std::this_thread::sleep_for(150ms);
  }
};

TEST_F(WindowWalk, CodeEntryCampaignMenuCameraViewToolBarScreenshotResizeAndPause) {
  fs::path steps = dir / "steps";
  auto dump = [&](const char* name) { return "dump " + (steps / name).string() + "\n"; };
  std::ofstream(dir / "watch.script")
      << "until idle 30\nexpect visible Promo\n"
      << dump("main.json") << "until screen Client 60\nuntil idle 30\n"
      << dump("client.json") << "until screen Campaign 60\nuntil idle 60\n"
      << dump("campaign.json") << "until visible Canvas/OptionsList 30\n"
      << dump("menu.json") << "until visible AboutUs 30\nexpect hidden Canvas/OptionsList\n"
      << dump("about.json") << "until screen Augmented 60\nuntil log \"Dataset Loaded\" 30\n"
      << "track verano_poster 2\npose verano_poster 0 0 30\nframes 5\n"
      << dump("ar.json") << "until file *_screenshot.png 60\nframes 5\n"
      << dump("done.json") << "until file wheeled.flag 60\nframes 3\n"
      << dump("zoomed.json") << "until log \"window: the screen is now 600x800\" 30\nframes 3\n"
      << dump("resized.json") << "until log \"app paused\" 30\n"
      << dump("away.json") << "until log \"app resumed\" 30\nframes 3\n"
      << dump("back.json");
  // The machine's own handlers stay out of the walk: a share opening a picture viewer's window
  // would take the focus, and an app without it pauses.
  fs::create_directories(dir / "config" / "ovrenta");
  std::ofstream(dir / "config" / "ovrenta" / "ovrenta.conf") << "browser = true\nshare = true\n";
  // Leak checks are off: the window's system libraries keep allocations of their own.
  viewer = std::make_unique<Background>(
      std::vector<std::string>{test::viewerProgram().string(), "--server", server.rootUrl(),
                               "--data-dir", (dir / "data").string(), "--script",
                               (dir / "watch.script").string(), "--log",
                               (dir / "viewer.log").string(), "--size", "540x960", "--tracker",
                               "scripted", "--seed", "3"},
      std::vector<std::string>{"DISPLAY=" + display, "ASAN_OPTIONS=detect_leaks=0",
                               "XDG_CONFIG_HOME=" + (dir / "config").string()},
      dir / "viewer.out");
  ASSERT_TRUE(viewer->started());
  auto main = waitForDump("main.json");
  auto found = xdotool({"search", "--sync", "--name", "^ovrenta$"});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  window = found.out.substr(0, found.out.find('\n'));

  click(main, "Canvas/Promo/PromoClose");
  click(main, "Canvas/Enter");
  auto typed = xdotool({"type", "--delay", "40", "luna"});
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  // Enter sends the code as the button beside the field does.
  auto entered = xdotool({"key", "Return"});
  ASSERT_EQ(entered.exitCode, 0) << entered.err;

  auto client = waitForDump("client.json");
  click(client, "Canvas/Campaigns/campaign0");
  // The options menu: a click opens its list, a click on an item picks it.
  auto campaign = waitForDump("campaign.json");
  click(campaign, "Canvas/Header/Options");
  auto menu = waitForDump("menu.json");
  click(menu, "Canvas/OptionsList/Item1");
  auto about = waitForDump("about.json");
  click(about, "Canvas/AboutUs/AboutUsClose");
  click(about, "Canvas/OpenAR");
  auto ar = waitForDump("ar.json");
  click(ar, "Canvas/ToolBar/Static");
  click(ar, "Canvas/ToolBar/Screenshot");

  auto done = waitForDump("done.json");
  ASSERT_TRUE(done.is_object());
  const auto* camera = find(done["objects"], "ARCamera");
  ASSERT_NE(camera, nullptr);
  bool staticMode = false;
  for (const auto& c : (*camera)["components"])
    if (c["kind"] == "Logic") staticMode = c["static"].get<bool>();
  EXPECT_TRUE(staticMode) << "the static button was not pressed";
  // The screenshot the button took: the window's picture, the camera view with its tool bar.
  std::optional<fs::path> shot;
  for (const auto& entry : fs::directory_iterator(dir / "data"))
    if (entry.path().filename().string().ends_with("_screenshot.png")) shot = entry.path();
  ASSERT_TRUE(shot);
  auto picture = loadPicture(*shot);
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(picture->width, 540);
  EXPECT_EQ(picture->height, 960);

  EXPECT_EQ(done["settings"]["ShowPromo"], "0");
  // The detached view zooms with the wheel: the camera moves.
  auto wheel = xdotool({"mousemove", "--window", window, "270", "480", "click", "--repeat", "3",
                        "--delay", "60", "4"});
  ASSERT_EQ(wheel.exitCode, 0) << wheel.err;
  // The wheel's events are queued by now; the flag tells the script to look at their effect, so
  // a slow machine cannot make it look too early.
  std::ofstream(dir / "data" / "wheeled.flag") << "1";
  auto zoomed = waitForDump("zoomed.json");
  ASSERT_TRUE(zoomed.is_object());
  const auto* before = find(done["objects"], "ARCamera");
  const auto* after = find(zoomed["objects"], "ARCamera");
  ASSERT_NE(after, nullptr);
  EXPECT_NE((*before)["worldPosition"], (*after)["worldPosition"]);

  // A resized window lays the screen out again at its new size, the tool bar along its foot.
  auto resized = xdotool({"windowsize", window, "600", "800"});
  ASSERT_EQ(resized.exitCode, 0) << resized.err;
  auto relaid = waitForDump("resized.json");
  EXPECT_EQ(rectOf(relaid, "Canvas"), (std::vector<float>{0, 0, 600, 800}));
  std::vector<float> bar = rectOf(relaid, "Canvas/ToolBar");
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[0], 0);
  EXPECT_EQ(bar[2], 600);
  EXPECT_LT(bar[1] + bar[3], 800 / 4);

  // Hidden, the app pauses as a phone app sent to the background does (the promotion is to
  // show again on the next start); shown again, it resumes.
  auto hidden = xdotool({"windowunmap", "--sync", window});
  ASSERT_EQ(hidden.exitCode, 0) << hidden.err;
  auto away = waitForDump("away.json");
  ASSERT_TRUE(away.is_object());
  EXPECT_EQ(away["settings"]["ShowPromo"], "1");
  auto shown = xdotool({"windowmap", "--sync", window});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  waitForDump("back.json");

  for (int i = 0; i < 100 && !viewer->exitCode(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(viewer->exitCode());
  EXPECT_EQ(*viewer->exitCode(), 0) << viewerOutput();
}

}  // namespace
}  // namespace ovrenta
