#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

class Runtime;
class UiSystem;

// One line of a script, split as a shell would split it.
struct ScriptLine {
  int number = 0;
  std::string text;
  std::vector<std::string> words;
};

// Splits a script into commands: one a line, '#' comments, arguments quoted
// as in a shell. Unknown commands and wrong argument counts are reported
// before anything runs.
Result<std::vector<ScriptLine>> parseScript(const std::string& text);
Result<std::vector<std::string>> splitWords(const std::string& line);

// Drives the app as a person would, one script command at a time.
class ScriptDriver {
 public:
  ScriptDriver(Runtime& runtime, UiSystem& ui, std::ostream& out);

  // Runs every line; the first failing one ends the run with its reason.
  Result<void> run(const std::vector<ScriptLine>& lines);
  Result<void> runLine(const ScriptLine& line);

  // Wall-clock limit of "until" without an explicit one.
  std::chrono::milliseconds defaultTimeout{30000};

 private:
  void step();
  bool idle() const;
  Result<void> runUntil(const std::vector<std::string>& w);
  bool dataFileMatches(const std::string& pattern) const;
  Result<void> runExpect(const std::vector<std::string>& w);
  Result<void> runTouch(const std::vector<std::string>& w);
  Result<void> screenshot(const std::string& fileName);
  Result<class Object*> object(const std::string& nameOrPath, bool mustBeVisible) const;

  Runtime& runtime_;
  UiSystem& ui_;
  std::ostream& out_;
};

}  // namespace ovrenta
