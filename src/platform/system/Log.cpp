/*
 * Keeps each log line in memory and, unless quiet_ is set, also writes it to the opened file, or
 * to stderr while there is none. contains() searches the kept lines, without their level prefix.
 */
#include "platform/system/Log.h"

namespace ovrenta {

Log::Log() = default;

Log::~Log() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Log::openFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder that cannot be made shows up as a failed fopen, so ec is not looked at.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return false;
  // The old file is closed only once the new one is open, so a failed call leaves logging as it
  // was.
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  return true;
}

const char* Log::prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "info: ";
    case LogLevel::Warning:
      return "warning: ";
    case LogLevel::Error:
      return "error: ";
  }
  return "info: ";
}

void Log::write(LogLevel level, std::string_view text) {
  lines_.push_back(LogLine{level, std::string(text)});
  if (quiet_) return;
  std::FILE* out = file_ != nullptr ? file_ : stderr;
  std::fprintf(out, "%s%.*s\n", prefix(level), static_cast<int>(text.size()), text.data());
  // Flushed per line, so that a crash does not lose lines still in the buffer.
  std::fflush(out);
}

bool Log::contains(std::string_view text) const {
  for (const auto& line : lines_) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ovrenta
