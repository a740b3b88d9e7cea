#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ovrenta {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

// The platform log: one line per message, "info: ...", "warning: ..." or
// "error: ...", written to stderr or to a file. Every line is also kept in
// memory so scripts and tests can look for it afterwards.
class Log {
 public:
  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Sends lines to this file instead of stderr; false when it cannot be opened.
  bool openFile(const std::filesystem::path& path);
  // Stops writing anywhere (lines are still kept); for tests.
  void silence() { quiet_ = true; }

  void info(std::string_view text) { write(LogLevel::Info, text); }
  void warning(std::string_view text) { write(LogLevel::Warning, text); }
  void error(std::string_view text) { write(LogLevel::Error, text); }
  void write(LogLevel level, std::string_view text);

  const std::vector<LogLine>& lines() const { return lines_; }
  // True when some line contains `text`.
  bool contains(std::string_view text) const;
  void clear() { lines_.clear(); }

  static const char* prefix(LogLevel level);

 private:
  std::FILE* file_ = nullptr;
  bool quiet_ = false;
  std::vector<LogLine> lines_;
};

}  // namespace ovrenta
