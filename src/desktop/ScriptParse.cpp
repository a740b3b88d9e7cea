// Splitting a script into its commands, apart from running them.
#include "desktop/ScriptDriver.h"

#include <map>

namespace ovrenta {

namespace {

// Both bounds are inclusive; they are equal for a command with a fixed count.
struct CommandShape {
  int minArgs;
  int maxArgs;
};

// Argument counts after the command word (and after the sub-word for until/expect).
const std::map<std::string, CommandShape, std::less<>>& commands() {
  // runLine() relies on these minimums when it indexes the words, so lowering one needs a length
  // check there. A new command needs an entry here as well as a branch there.
  static const std::map<std::string, CommandShape, std::less<>> table = {
      {"wait", {1, 1}},   {"frames", {1, 1}}, {"type", {2, 2}},       {"tap", {1, 1}},
      {"select", {2, 2}}, {"touch", {4, 4}},  {"drag", {5, 5}},       {"pinch", {5, 5}},
      {"pause", {0, 0}},  {"resume", {0, 0}}, {"quit", {0, 0}},       {"dump", {1, 1}},
      {"track", {2, 2}},  {"pose", {4, 4}},   {"screenshot", {1, 1}}, {"measure", {2, 4}},
  };
  return table;
}

const std::map<std::string, CommandShape, std::less<>>& untilForms() {
  // The maximum is one above the minimum for the optional time limit at the end, which is the only
  // argument "idle" can take.
  static const std::map<std::string, CommandShape, std::less<>> table = {
      {"screen", {1, 2}}, {"log", {1, 2}},    {"idle", {0, 1}},
      {"file", {1, 2}},   {"visible", {1, 2}}};
  return table;
}

const std::map<std::string, CommandShape, std::less<>>& expectForms() {
  // Each name needs its branch in runExpect(), which reads its operands by these counts.
  static const std::map<std::string, CommandShape, std::less<>> table = {
      {"screen", {1, 1}}, {"text", {2, 2}},    {"visible", {1, 1}}, {"hidden", {1, 1}},
      {"key", {2, 2}},    {"nokey", {1, 1}},   {"log", {1, 1}},     {"nolog", {1, 1}},
      {"toast", {1, 1}},  {"notoast", {1, 1}}, {"browser", {1, 1}}, {"share", {1, 1}},
      {"file", {1, 1}},   {"nofile", {1, 1}},  {"children", {2, 2}}};
  return table;
}

}  // namespace

Result<std::vector<std::string>> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string current;
  // Kept apart from the text so that '' gives an empty word instead of nothing. Quoted and plain
  // pieces that touch join up: a'b c'd is the single word "ab cd".
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\'') {
      // Nothing is special between single quotes, not even a backslash; the text runs to the next
      // single quote.
      std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return fail("unterminated single quote");
      current += line.substr(i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // Only a quote, a backslash or a dollar sign can be escaped here. Before anything else the
        // backslash stays in the word, so "a\n" keeps both characters.
        if (line[j] == '\\' && j + 1 < line.size() &&
            (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$')) {
          ++j;
        }
        current += line[j];
      }
      if (j >= line.size()) return fail("unterminated double quote");
      i = j;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      // Outside quotes the next character is taken literally, a blank or # included. A backslash
      // that ends the line has none after it and is kept as ordinary text.
      current += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Carriage returns count as blanks, so scripts with Windows line ends split the same way.
      if (inWord) words.push_back(std::move(current));
      current.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      // Only a # that starts a word opens a comment; a#b stays one word.
      break;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(current));
  return words;
}

Result<std::vector<ScriptLine>> parseScript(const std::string& text) {
  std::vector<ScriptLine> lines;
  std::size_t start = 0;
  int number = 0;
  // Equality is allowed so that empty text, or text ending in a newline, gets a last empty pass,
  // which adds no command.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string raw =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Blank and comment lines are counted too, so the numbers in messages match the script's own
    // lines.
    ++number;
    auto where = [&] { return "script line " + std::to_string(number) + ": "; };
    auto words = splitWords(raw);
    if (!words) return fail(where() + words.error().message);
    // Lines without words add no entry, which is why runLine() can read the first word unasked.
    if (!words->empty()) {
      const std::string& cmd = words->front();
      int args = static_cast<int>(words->size()) - 1;
      const CommandShape* shape = nullptr;
      std::string name = cmd;
      if (cmd == "until" || cmd == "expect") {
        const auto& forms = cmd == "until" ? untilForms() : expectForms();
        if (args < 1) return fail(where() + cmd + " needs a condition");
        auto it = forms.find((*words)[1]);
        if (it == forms.end())
          return fail(where() + "unknown condition \"" + cmd + " " + (*words)[1] + "\"");
        shape = &it->second;
        // The condition's name is not an argument: "until log done 5" has three words after the
        // command but counts as two, within its limits of 1 to 2.
        args -= 1;
        name = cmd + " " + (*words)[1];
      } else {
        auto it = commands().find(cmd);
        if (it == commands().end()) return fail(where() + "unknown command \"" + cmd + "\"");
        shape = &it->second;
      }
      if (args < shape->minArgs || args > shape->maxArgs) {
        return fail(where() + "\"" + name + "\" takes " + std::to_string(shape->minArgs) +
                    (shape->maxArgs != shape->minArgs ? " to " + std::to_string(shape->maxArgs)
                                                      : std::string()) +
                    " argument(s), not " + std::to_string(args));
      }
      // The words are moved out last, because cmd refers into them.
      lines.push_back(ScriptLine{number, raw, std::move(*words)});
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace ovrenta
