/*
 * Carries out parsed script commands against a running app. run() steps one frame, then hands the
 * lines one by one to runLine(), which acts through the scene, the UI system, the touch queue or
 * the AR session; the first error comes back with its line number and ends the run. Frames advance
 * only in step(), so a command whose effect must reach the app runs at least one, while others,
 * such as typing, return without one. Words are indexed here without a length check because
 * parseScript() has already checked the counts, so a hand-built ScriptLine must keep to the same
 * counts.
 */
#include "desktop/ScriptDriver.h"

#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "desktop/SceneDump.h"
#include "desktop/WindowInput.h"
#include "platform/arsession/ArSession.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Files.h"
#include "platform/store/SettingsStore.h"
#include "platform/system/ExternalHandlers.h"
#include "platform/system/ParseNumber.h"
#include "platform/system/TextFormat.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {

Result<double> number(const std::string& word) {
  auto v = parseNumber<double>(word, NumberText::Loose);
  if (!v) return fail("\"" + word + "\" is not a number");
  return *v;
}

// Goes through number() so both accept the same spellings, then refuses fractions: 2.5 differs
// from its floor, 2, and fails.
Result<int> integer(const std::string& word) {
  auto v = number(word);
  OVRENTA_TRY(v);
  if (*v != std::floor(*v)) return fail("\"" + word + "\" is not a whole number");
  return static_cast<int>(*v);
}

}  // namespace

ScriptDriver::ScriptDriver(Runtime& runtime, UiSystem& ui, std::ostream& out)
    : runtime_(runtime), ui_(ui), out_(out) {}

void ScriptDriver::step() {
  runtime_.frame();
  // While the network works and nothing else is due, let it, instead of
  // spinning through frames.
  if (!runtime_.http().idle()) runtime_.http().wait(1);
}

// Work in any of these queues keeps the app busy. After that, an active object named "Loader"
// still counts as busy, while a hidden or absent one does not.
bool ScriptDriver::idle() const {
  if (!runtime_.http().idle() || runtime_.scene().runningTasks() > 0 ||
      runtime_.scene().hasPendingCalls() || runtime_.screenLoadPending() ||
      runtime_.input().pendingTouches())
    return false;
  Object* loader = runtime_.scene().find("Loader", Inactive::Include);
  return loader == nullptr || !loader->activeInHierarchy();
}

Result<void> ScriptDriver::run(const std::vector<ScriptLine>& lines) {
  // The screen is on show once its first frame has run; a person cannot tap
  // anything before its components have started.
  step();
  for (const auto& line : lines) {
    // Asked before each line, so a quit drops the remaining lines and the run still succeeds.
    if (runtime_.quitRequested()) break;
    auto r = runLine(line);
    if (!r)
      return fail("script line " + std::to_string(line.number) + ": " + line.text + ": " +
                  r.error().message);
  }
  return {};
}

Result<Object*> ScriptDriver::object(const std::string& nameOrPath, bool mustBeVisible) const {
  // Hidden objects are searched too, so that the error can tell an object that is hidden from one
  // that does not exist.
  Object* o = runtime_.scene().find(nameOrPath, Inactive::Include);
  if (o == nullptr)
    return fail("no object \"" + nameOrPath + "\" on screen " + runtime_.screenName());
  if (mustBeVisible && !o->activeInHierarchy()) return fail(nameOrPath + " is hidden");
  return o;
}

Result<void> ScriptDriver::runLine(const ScriptLine& line) {
  const auto& w = line.words;
  const std::string& cmd = w[0];
  if (cmd == "wait") {
    auto s = number(w[1]);
    OVRENTA_TRY(s);
    // Counted on the app's clock, not the wall clock. The small tolerance absorbs rounding in the
    // summed frame times; without it a sum that lands a hair below the target would cost one frame
    // more.
    double until = runtime_.clock().now() + *s;
    while (runtime_.clock().now() < until - 1e-9 && !runtime_.quitRequested()) step();
    return {};
  }
  if (cmd == "frames") {
    auto n = integer(w[1]);
    OVRENTA_TRY(n);
    // A count of zero or less runs no frame and is not an error.
    for (int i = 0; i < *n && !runtime_.quitRequested(); ++i) step();
    return {};
  }
  if (cmd == "measure") {
    auto n = integer(w[1]);
    OVRENTA_TRY(n);
    if (*n < 1) return fail("measure takes at least one frame");
    // "measure N LABEL tap OBJECT": the first frame measured is the one that handles the tap
    // (what the tap sets off at the end of its frame, a screenshot's capture, counts in it).
    Object* tapped = nullptr;
    // The parser allows two to four arguments, so "measure 10 open tap" gets this far with four
    // words and is refused here.
    if (w.size() > 3) {
      if (w.size() != 5 || w[3] != "tap") return fail("measure N LABEL takes only \"tap OBJECT\"");
      // Looked up before the clock starts, so a hidden or missing object fails at once and the
      // search is not part of the first frame's time.
      auto o = object(w[4], true);
      OVRENTA_TRY(o);
      tapped = *o;
    }
    // Wall time of each frame, drawing and all: what the benchmarks read.
    std::vector<double> ms;
    for (int i = 0; i < *n && !runtime_.quitRequested(); ++i) {
      auto begin = std::chrono::steady_clock::now();
      if (tapped != nullptr) {
        // The exchange clears the pointer as it hands it over, so only the first pass taps, inside
        // the timed stretch.
        OVRENTA_TRY(ui_.tap(*std::exchange(tapped, nullptr)));
      }
      step();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
    // Nothing was timed if a quit was already requested; the median, the mean and the longest
    // frame all need at least one value.
    if (ms.empty()) return {};
    std::vector<double> sorted = ms;
    std::ranges::sort(sorted);
    double sum = 0;
    for (double frame : ms) sum += frame;
    char text[200];
    // The median is the element at half the count: the third of five frames, and also the third of
    // four, the upper of the middle two rather than their average.
    std::snprintf(text, sizeof text,
                  "measure %s: %zu frames, median %.2f ms, mean %.2f ms, longest %.2f ms",
                  w[2].c_str(), sorted.size(), sorted[sorted.size() / 2],
                  sum / static_cast<double>(ms.size()), sorted.back());
    out_ << text << "\n";
    return {};
  }
  if (cmd == "until") return runUntil(w);
  if (cmd == "expect") return runExpect(w);
  if (cmd == "type") {
    auto o = object(w[1], true);
    OVRENTA_TRY(o);
    auto* field = (*o)->getComponent<InputField>();
    if (field == nullptr) return fail(w[1] + " is not an input field");
    // Replaces the whole text, where typing in a window appends to it. No frame runs, so the app
    // sees the new text in the next command that steps.
    field->text = w[2];
    return {};
  }
  if (cmd == "tap") {
    auto o = object(w[1], true);
    OVRENTA_TRY(o);
    // Goes straight to the UI system and not through the touch queue. A tap it refuses fails the
    // command before any frame runs.
    auto tapped = ui_.tap(**o);
    if (!tapped) return tapped;
    step();
    return {};
  }
  if (cmd == "select") {
    auto o = object(w[1], true);
    OVRENTA_TRY(o);
    auto* dropdown = (*o)->getComponent<Dropdown>();
    if (dropdown == nullptr) return fail(w[1] + " is not a dropdown");
    auto index = integer(w[2]);
    OVRENTA_TRY(index);
    // Options count from zero: with three of them, 0 to 2 are accepted. The check comes first so
    // that select() gets an index within the list.
    if (*index < 0 || *index >= static_cast<int>(dropdown->options.size()))
      return fail(w[1] + " has no option " + w[2]);
    dropdown->select(*index);
    step();
    return {};
  }
  if (cmd == "touch" || cmd == "drag" || cmd == "pinch") return runTouch(w);
  if (cmd == "pause" || cmd == "resume") {
    // Shares pauseApp() with the window code, so a scripted pause reaches the AR session just as a
    // hidden window's does.
    pauseApp(runtime_, cmd == "pause");
    return {};
  }
  if (cmd == "track" || cmd == "pose") {
    ArSession* ar = runtime_.service<ArSession>();
    if (ar == nullptr) return fail("\"" + cmd + "\" needs --tracker scripted");
    if (cmd == "track") {
      auto state = integer(w[2]);
      OVRENTA_TRY(state);
      auto reported = ar->report(w[1], *state);
      if (!reported) return reported;
    } else {
      // All three coordinates are parsed before place() is called, so a bad one leaves the target
      // where it was.
      double xyz[3];
      for (int i = 0; i < 3; ++i) {
        auto v = number(w[2 + i]);
        OVRENTA_TRY(v);
        xyz[i] = *v;
      }
      auto placed = ar->place(w[1], xyz[0], xyz[1], xyz[2]);
      if (!placed) return placed;
    }
    // One frame, so the engine places the camera and the target objects.
    step();
    return {};
  }
  if (cmd == "quit") {
    // This only raises the request; the frame loops here and run() look at it and stop.
    runtime_.quit();
    return {};
  }
  if (cmd == "dump") {
    std::string text = dumpScene(runtime_).dump(1);
    if (w[1] == "-") {
      out_ << text << "\n";
      return {};
    }
    // A relative path starts from the working directory, not from the data folder that "expect
    // file" looks in. The same goes for screenshots.
    std::filesystem::path file = w[1];
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream f(file);
    if (!f) return fail("cannot write " + w[1]);
    f << text << "\n";
    return {};
  }
  if (cmd == "screenshot") return screenshot(w[1]);
  return fail("unknown command \"" + cmd + "\"");
}

Result<void> ScriptDriver::screenshot(const std::string& fileName) {
  ScreenRenderer* renderer = runtime_.renderer();
  if (renderer == nullptr) return fail("this run has no renderer");
  // Draws the scene as it stands and reads that picture back, without running a frame, so the shot
  // shows the state the previous command left.
  if (auto drawn = renderer->draw(); !drawn) return fail(drawn.error().message);
  auto frame = renderer->readFrame();
  if (!frame) return fail(frame.error().message);
  std::filesystem::path file = fileName;
  std::error_code ec;
  // The error code keeps a folder that cannot be made from throwing, so it is reported as a failed
  // script line. A bare file name has no folder to make.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  return savePng(*frame, file);
}

// A file of the data folder at `pattern`, whose last part may hold shell wildcards
// ("shots/*.png").
bool ScriptDriver::dataFileMatches(const std::string& pattern) const {
  std::filesystem::path wanted = runtime_.dataDir() / pattern;
  std::error_code ec;
  // Only the last part of the pattern is matched; the folder before it is taken literally. With
  // the error code, a folder that does not exist yet gives an empty listing and so no match, which
  // lets "until file" keep waiting for it.
  for (const auto& entry : std::filesystem::directory_iterator(wanted.parent_path(), ec)) {
    if (fnmatch(wanted.filename().c_str(), entry.path().filename().c_str(), 0) == 0) return true;
  }
  return false;
}

Result<void> ScriptDriver::runUntil(const std::vector<std::string>& w) {
  const std::string& form = w[1];
  // "idle" has no operand, so its limit comes one word earlier: "until idle 5" has it at index 2,
  // "until log done 5" at index 3.
  std::size_t timeoutIndex = form == "idle" ? 2 : 3;
  auto timeout = defaultTimeout;
  if (w.size() > timeoutIndex) {
    auto s = number(w[timeoutIndex]);
    OVRENTA_TRY(s);
    // Seconds to whole milliseconds: 1.5 becomes 1500.
    timeout = std::chrono::milliseconds(static_cast<long>(*s * 1000));
  }
  auto holds = [&]() -> bool {
    // The name alone is not enough here: a screen load still pending keeps the condition from
    // holding.
    if (form == "screen") return runtime_.screenName() == w[2] && !runtime_.screenLoadPending();
    if (form == "log") return runtime_.log().contains(w[2]);
    if (form == "file") return dataFileMatches(w[2]);
    if (form == "visible") {
      // A missing or hidden object is not an error while waiting; the reason is dropped and the
      // next frame asks again.
      auto o = object(w[2], true);
      return o.has_value();
    }
    return idle();
  };
  // Measured in wall time, unlike "wait", so the limit still runs out if the app's clock does not
  // move.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // At least one frame, so a condition that held before a command took effect is not taken.
  do {
    step();
    if (holds()) return {};
  } while (std::chrono::steady_clock::now() < deadline && !runtime_.quitRequested());
  return fail(textFormat("timed out after {} s", timeout.count() / 1000.0));
}

// Each condition is checked once, against the state the last frame left; no frame runs and nothing
// is waited for. A script that depends on slower work has to put an "until" before it.
Result<void> ScriptDriver::runExpect(const std::vector<std::string>& w) {
  const std::string& form = w[1];
  if (form == "screen") {
    if (runtime_.screenName() != w[2]) return fail("the screen is " + runtime_.screenName());
    return {};
  }
  if (form == "text") {
    // Hidden objects are allowed, so the text of something not on show can be checked. A Text
    // component wins over an InputField on the same object.
    auto o = object(w[2], false);
    OVRENTA_TRY(o);
    std::string shown;
    if (auto* t = (*o)->getComponent<Text>()) {
      shown = t->text;
    } else if (auto* f = (*o)->getComponent<InputField>()) {
      shown = f->text;
    } else {
      return fail(w[2] + " shows no text");
    }
    if (shown != w[3]) return fail(w[2] + " shows \"" + shown + "\"");
    return {};
  }
  if (form == "visible" || form == "hidden") {
    // An object that does not exist counts as hidden, so "expect hidden" passes for one that was
    // removed, while "expect visible" names it as missing.
    Object* o = runtime_.scene().find(w[2], Inactive::Include);
    bool visible = o != nullptr && o->activeInHierarchy();
    if (o == nullptr && form == "visible") return fail("no object \"" + w[2] + "\"");
    if (visible != (form == "visible"))
      return fail(w[2] + (visible ? " is visible" : " is hidden"));
    return {};
  }
  if (form == "key" || form == "nokey") {
    auto& settings = runtime_.settings();
    bool has = settings.hasKey(w[2]);
    if (form == "nokey") {
      if (has) return fail("key " + w[2] + " is set");
      return {};
    }
    // The loop below only looks for a wrong value and would pass an absent key, so absence has to
    // fail first.
    if (!has) return fail("key " + w[2] + " is not set");
    for (const auto& [key, value] : settings.all()) {
      if (key == w[2] && value != w[3]) return fail("key " + w[2] + " is \"" + value + "\"");
    }
    return {};
  }
  if (form == "log" || form == "nolog") {
    bool has = runtime_.log().contains(w[2]);
    if (form == "log" && !has) return fail("no log line contains \"" + w[2] + "\"");
    if (form == "nolog" && has) return fail("a log line contains \"" + w[2] + "\"");
    return {};
  }
  if (form == "toast" || form == "notoast") {
    // The word goes through phrase() first, and the comparison is with the resulting text.
    std::string text = runtime_.phrase(w[2]);
    const bool shown = runtime_.timesToasted(text) > 0;
    if (form == "toast" && !shown) return fail("no toast \"" + text + "\" was shown");
    if (form == "notoast" && shown) return fail("the toast \"" + text + "\" was shown");
    return {};
  }
  if (form == "browser") {
    for (const auto& url : runtime_.handlers().openedUrls())
      if (url == w[2]) return {};
    return fail("the browser was not opened with " + w[2]);
  }
  if (form == "share") {
    std::string pattern = (runtime_.dataDir() / w[2]).string();
    for (const auto& s : runtime_.handlers().shares()) {
      if (fnmatch(pattern.c_str(), s.file.c_str(), 0) == 0 ||
          fnmatch(w[2].c_str(), s.file.c_str(), 0) == 0)
        return {};
    }
    return fail("nothing matching " + w[2] + " was shared");
  }
  if (form == "file" || form == "nofile") {
    // An exact path, without the wildcards "until file" takes; a folder of that name counts as
    // existing too.
    bool exists = std::filesystem::exists(runtime_.dataDir() / w[2]);
    if (form == "file" && !exists) return fail("no file " + w[2]);
    if (form == "nofile" && exists) return fail("file " + w[2] + " exists");
    return {};
  }
  if (form == "children") {
    auto o = object(w[2], false);
    OVRENTA_TRY(o);
    auto n = integer(w[3]);
    OVRENTA_TRY(n);
    if (static_cast<int>((*o)->childCount()) != *n)
      return fail(w[2] + " has " + std::to_string((*o)->childCount()) + " children");
    return {};
  }
  return fail("unknown condition \"expect " + form + "\"");
}

Result<void> ScriptDriver::runTouch(const std::vector<std::string>& w) {
  std::vector<double> v;
  // In a touch the word after the command is the phase, so its numbers (finger, x, y) start at
  // index 2. Drags and pinches are numbers from index 1 on, with the frame count last at v[4].
  std::size_t first = w[0] == "touch" ? 2 : 1;
  for (std::size_t i = first; i < w.size(); ++i) {
    auto n = number(w[i]);
    OVRENTA_TRY(n);
    v.push_back(*n);
  }
  Input& input = runtime_.input();
  auto at = [](double x, double y) { return Vec2{static_cast<float>(x), static_cast<float>(y)}; };
  if (w[0] == "touch") {
    static const std::map<std::string, TouchPhase, std::less<>> phases = {
        {"began", TouchPhase::Began},
        {"moved", TouchPhase::Moved},
        {"stationary", TouchPhase::Stationary},
        {"ended", TouchPhase::Ended}};
    auto it = phases.find(w[1]);
    if (it == phases.end()) return fail("a touch is began, moved, stationary or ended");
    // One report and one frame each, so a held finger is a series of touch commands with the same
    // finger number.
    input.queue({Touch{static_cast<int>(v[0]), it->second, at(v[1], v[2]), {}}});
    step();
    return {};
  }
  // A fraction is cut off before the check: 10.7 gives 10 frames, and 0.5 gives 0 and is refused.
  // This also keeps the division below from dividing by zero.
  int frames = static_cast<int>(v[4]);
  if (frames < 1) return fail("a gesture needs at least one frame");
  // Both ends are included, making one report more than the count. A drag from x 0 to 100 over 4
  // frames reports 0, 25, 50, 75 and 100; over 1 frame it is just Began and Ended.
  for (int i = 0; i <= frames; ++i) {
    double f = static_cast<double>(i) / frames;
    TouchPhase phase =
        i == 0 ? TouchPhase::Began : (i == frames ? TouchPhase::Ended : TouchPhase::Moved);
    if (w[0] == "drag") {
      input.queue({Touch{0, phase, at(v[0] + (v[2] - v[0]) * f, v[1] + (v[3] - v[1]) * f), {}}});
    } else {
      // The fingers sit on a level line, half the distance either side of the centre. From 100 to
      // 300 over 4 frames the distance goes 100, 150, 200, 250, 300, so each finger moves from 50
      // to 150 away.
      double d = v[2] + (v[3] - v[2]) * f;
      input.queue({Touch{0, phase, at(v[0] - d / 2, v[1]), {}},
                   Touch{1, phase, at(v[0] + d / 2, v[1]), {}}});
    }
  }
  // The whole gesture is queued beforehand, then one frame runs for each report, the same number
  // as above.
  for (int i = 0; i <= frames; ++i) step();
  return {};
}

}  // namespace ovrenta
