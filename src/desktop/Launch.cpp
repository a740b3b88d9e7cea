#include "desktop/Launch.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/AppKinds.h"
#include "app/PictureAhead.h"
#include "ar/ArKinds.h"
#include "catalogue/Main.h"
#include "content/ContentKinds.h"
#include "desktop/ScriptDriver.h"
#include "desktop/WindowInput.h"
#include "platform/arsession/ArSession.h"
#include "platform/arsession/TrackerModule.h"
#include "platform/audio/AudioMixer.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/net/HttpClient.h"
#include "platform/render/LazyRenderer.h"
#include "platform/store/Files.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/system/ParseNumber.h"
#include "platform/system/Phrases.h"
#include "platform/ui/UiSystem.h"
#include "screenshots/ScreenshotKinds.h"

namespace ovrenta {

namespace {
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  std::size_t e = s.find_last_not_of(" \t\r");
  // A blank string gives npos for both searches, and substr would throw on npos, hence the test.
  // For "  a b " b is 2 and e is 4, so three characters are kept: "a b".
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A text with an unclosed quote gives an empty list, just as a blank text does.
std::vector<std::string> splitCommand(const std::string& text) {
  auto words = splitWords(text);
  return words ? *words : std::vector<std::string>{};
}

// Frames at most 60 times a second until the app quits; a late frame does not make the next
// ones hurry. While the window is away (minimised, unfocused) no frame runs: its events are
// read a few times a second until it is back.
void runInRealTime(Runtime& runtime, WindowRenderer& window, WindowInput& input) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::microseconds(16667);
  constexpr auto kAwayLook = std::chrono::milliseconds(50);
  auto next = Clock::now();
  while (!runtime.quitRequested()) {
    if (input.paused()) {
      // The hook that normally polls events runs inside a frame, and no frame runs here, so
      // without this poll the window could never learn that it is back.
      input.apply(window.pollEvents());
      std::this_thread::sleep_for(kAwayLook);
      // Brings the schedule up to the present. Left at its old value it would lie behind the
      // clock, and the first frame after the return would be followed by another with no wait.
      next = Clock::now();
      continue;
    }
    runtime.frame();
    // With a slot at 0 ms, a frame of 5 ms sleeps until 16.667 ms. One of 20 ms has missed that
    // slot, so the next frame starts at once and later slots are counted from 20 ms.
    next += kFrame;
    auto now = Clock::now();
    if (next < now)
      next = now;
    else
      std::this_thread::sleep_until(next);
  }
}
}  // namespace

void applyConfigFile(const std::filesystem::path& file, LaunchOptions& options, std::ostream& err,
                     bool serverFromCommandLine) {
  std::ifstream in(file);
  // A config file that cannot be opened is not an error: the options stay as they are.
  if (!in) return;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message is the one an editor shows.
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first '=' separates, so a value may contain more of them: "a = b=c" gives the key
    // "a" and the value "b=c".
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) {
      err << file.string() << ": line " << number << ": expected key = value\n";
      continue;
    }
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    if (key == "server") {
      // The flag also protects a server given as empty on the command line. Because a value
      // already present is kept, the first non-empty server line of the file wins, while a
      // repeated about_url or landing_url takes the last.
      if (!serverFromCommandLine && options.server.empty()) options.server = value;
    } else if (key == "about_url") {
      options.aboutUrl = value;
    } else if (key == "landing_url") {
      options.landingUrl = value;
    } else if (key == "connect_timeout" || key == "stall_timeout" || key == "request_timeout") {
      // The nested conditional picks the field to assign to. A value that does not parse is
      // reported and leaves the earlier timeout in force.
      if (auto seconds = parseNumber<long>(value, NumberText::Loose))
        (key == "connect_timeout" ? options.connectTimeout
         : key == "stall_timeout" ? options.stallTimeout
                                  : options.requestTimeout) = *seconds;
      else
        err << file.string() << ": line " << number << ": " << key << " needs whole seconds\n";
    } else if (key == "browser") {
      options.browserCommand = splitCommand(value);
    } else if (key == "share") {
      options.shareCommand = splitCommand(value);
    } else {
      err << file.string() << ": line " << number << ": unknown setting \"" << key << "\"\n";
    }
  }
}

std::filesystem::path findAssetsDir() {
  // A variable that is set but empty counts as unset. A set one is taken as it is, without looking
  // for layouts in it.
  if (const char* env = std::getenv("OVRENTA_ASSETS"); env != nullptr && *env != '\0') return env;
  // If the link cannot be read, exe and dir are empty and the candidates below become relative to
  // the working directory.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = exe.parent_path();
  for (const auto& candidate :
       {dir / "../share/ovrenta/assets", dir / "../../assets", dir / "../assets"}) {
    // The layouts folder is the mark of an assets folder; the first candidate that has one wins.
    if (std::filesystem::exists(candidate / "layouts", ec))
      return std::filesystem::weakly_canonical(candidate, ec);
  }
#ifdef OVRENTA_SOURCE_ASSETS
  return OVRENTA_SOURCE_ASSETS;
#else
  return dir / "assets";
#endif
}

void registerViewerKinds(ComponentRegistry& registry) {
  registerAppFrameKinds(registry);
  Main::registerKind(registry);
  registerContentKinds(registry);
  registerArKinds(registry);
  registerScreenshotKinds(registry);
}

namespace {
// Sanitized builds take everything apart at the end, for the leak check that runs then.
#ifdef OVRENTA_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
}  // namespace

int runViewer(const LaunchOptions& given, std::ostream& out, std::ostream& err) {
  // The app's data folder is absolute, as a phone's private data path is: the screens join
  // their file paths onto it and the tracker loads target databases by absolute paths only. A
  // relative one (`--data-dir data`) is taken from the folder the viewer started in.
  LaunchOptions options = given;
  {
    std::error_code ec;
    if (auto absolute = std::filesystem::absolute(options.dataDir, ec); !ec)
      options.dataDir = absolute.lexically_normal();
  }
  // Decoded while the viewer sets itself up; the start screen takes it if its catalogue still
  // shows it. Declared before the runtime, which reaches it as a service.
  PictureAhead promotionAhead;
  Main::decodePromotionAhead(promotionAhead, options.dataDir.string(),
                             {options.width, options.height});
  // The start screen's first request is a couple of milliseconds away; the HTTP library is set up
  // meanwhile. Declared before the HTTP client, which it outlives.
  HttpSetUpAhead httpAhead;
  Log log;
  if (options.logFile && !log.openFile(*options.logFile)) {
    err << "ovrenta: cannot write the log file " << options.logFile->string() << "\n";
    return 2;
  }
  std::string scriptText;
  if (options.script) {
    if (*options.script == "-") {
      std::stringstream s;
      s << std::cin.rdbuf();
      scriptText = s.str();
    } else {
      std::ifstream in(*options.script);
      if (!in) {
        err << "ovrenta: cannot read the script " << *options.script << "\n";
        return 2;
      }
      std::stringstream s;
      s << in.rdbuf();
      scriptText = s.str();
    }
  }
  auto lines = parseScript(scriptText);
  if (!lines) {
    err << "ovrenta: " << lines.error().message << "\n";
    return 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (ec) {
    err << "ovrenta: cannot create the data folder " << options.dataDir.string() << ": "
        << ec.message() << "\n";
    return 2;
  }
  // Transfers and chains of a run that was killed are never taken up again.
  if (auto removed = files::removeLeftovers(options.dataDir); !removed) {
    log.error(removed.error().message);
  } else {
    for (const auto& path : *removed) log.warning("removed the leftover " + path.string());
  }
  auto settings = SettingsStore::openOrSetAside(options.dataDir / "settings.db", log);
  if (!settings) {
    err << "ovrenta: " << settings.error().message << "\n";
    return 2;
  }
  Main::keepPromotionAhead(promotionAhead, **settings);
  auto phrases = Phrases::load(options.assetsDir / "phrases" / (options.lang + ".json"));
  if (!phrases) {
    err << "ovrenta: " << phrases.error().message << "\n";
    return 2;
  }

  Runtime::Services services;
  services.http = std::make_unique<HttpClient>(
      HttpOptions{options.connectTimeout, options.stallTimeout, options.requestTimeout});
  services.settings = std::move(*settings);
  services.phrases = std::make_unique<Phrases>(std::move(*phrases));
  services.handlers = std::make_unique<ExternalHandlers>(
      options.headless ? HandlerMode::Record : HandlerMode::Spawn, options.browserCommand,
      options.shareCommand);
  // The tracking engine outlives the runtime: the last screen's target objects reach their
  // records while they are destroyed.
  ArSession arSession(
      makeLazyBackend(trackerModuleFactory(options.tracker, options.camera, options.headless, log)),
      log);

  // Sounds stop as their objects go, so the mixer outlives the runtime.
  AudioMixer mixer;
  Runtime runtime(log, options.headless ? TimeMode::Virtual : TimeMode::Real, std::move(services));
  runtime.setService<AudioMixer>(&mixer);
  runtime.setService<PictureAhead>(&promotionAhead);
  runtime.setAssetsDir(options.assetsDir);
  runtime.setDataDir(options.dataDir);
  runtime.setScreenSize({static_cast<float>(options.width), static_cast<float>(options.height)});
  runtime.setConfig("server", options.server);
  runtime.setConfig("aboutUrl", options.aboutUrl);
  runtime.setConfig("landingUrl", options.landingUrl);
  runtime.setConfig("camera", options.camera);
  runtime.setConfig("tracker", options.tracker);
  runtime.setConfig("seed", options.seed);
  registerViewerKinds(runtime.registry());
  UiSystem ui(runtime);
  arSession.attach(runtime);
  // Headless, the GL renderer is loaded on the first frame that is read (a screenshot, a screen
  // capture); a window draws every frame and feeds the mouse and keyboard in.
  std::unique_ptr<ScreenRenderer> offscreen;
  std::unique_ptr<WindowRenderer> window;
  WindowInput windowInput(runtime, ui);
  if (options.headless) {
    offscreen = makeLazyRenderer(runtime, /*text: the UI font*/ {});
    runtime.setRenderer(offscreen.get());
  } else {
    auto opened =
        openWindowRenderer(runtime, /*text: the UI font*/ {}, options.width, options.height);
    if (!opened) {
      err << "ovrenta: cannot open a window: " << opened.error().message << "\n";
      return 2;
    }
    window = std::move(*opened);
    runtime.setRenderer(window.get());
    runtime.addHook(FramePhase::Input, [&] { windowInput.apply(window->pollEvents()); });
    runtime.addHook(FramePhase::Render, [&, reported = false]() mutable {
      auto drawn = window->draw();
      if (!drawn && !reported) log.error("renderer: " + drawn.error().message);
      reported = reported || !drawn;
    });
  }

  // A window plays sound on the desktop's device; headless, or without one, the null output
  // keeps the sound's clock going with the loop's time.
  std::unique_ptr<AudioOutput> audio;
  if (window) {
    auto device = openSdlAudio(mixer);
    if (device)
      audio = std::move(*device);
    else
      log.info("audio: " + device.error().message + "; playing silently");
  }
  if (!audio) audio = std::make_unique<NullAudioOutput>(mixer);
  runtime.addHook(FramePhase::Render, [&] { audio->frame(runtime.clock().deltaTime()); });

  log.info("ovrenta " OVRENTA_VERSION " server " + options.server + " data " +
           options.dataDir.string());
  if (!runtime.loadScreenNow("Main")) return 1;

  // What must outlast the process is on disk by now, or is once the writers still at work end:
  // settings, markers and the log are written as they change, screenshots and the kept
  // promotion picture on threads of their own. A transfer or a task still under way (a chain
  // between two downloads) is left to the normal end, which aborts it and removes what it wrote.
  auto end = [&](int code) {
    if (!options.endProcessWhenDone || kSanitized || !runtime.http().idle() ||
        runtime.scene().runningTasks() > 0)
      return code;
    runtime.finishWrites();
    promotionAhead.finish();
    out.flush();
    err.flush();
    std::fflush(nullptr);
    std::_Exit(code);
  };
  if (window && !options.script) {
    runInRealTime(runtime, *window, windowInput);
    return end(0);
  }
  ScriptDriver driver(runtime, ui, out);
  auto result = driver.run(*lines);
  if (!runtime.quitRequested()) runtime.quit();
  if (!result) {
    log.error(result.error().message);
    err << "ovrenta: " << result.error().message << "\n";
    return end(1);
  }
  return end(0);
}

}  // namespace ovrenta
