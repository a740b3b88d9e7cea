#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// Record: headless runs and tests; nothing is started, every request is kept.
// Spawn: a desktop; the configured command is started as well.
enum class HandlerMode { Record, Spawn };

// What the app handed to the share sheet.
struct ShareRequest {
  std::filesystem::path file;
  std::string mime;
  std::string text;
  std::string subject;
  std::string title;
};

// The system browser and the share sheet. A handler is a command given as
// its argument vector; the URL or the file goes last. It is started directly
// with posix_spawnp, never through a shell, so a catalogue value can never
// become shell syntax. The share command also receives the MIME type, text,
// subject and title in OVRENTA_SHARE_MIME, OVRENTA_SHARE_TEXT,
// OVRENTA_SHARE_SUBJECT and OVRENTA_SHARE_TITLE, for a handler that wants them.
class ExternalHandlers {
 public:
  explicit ExternalHandlers(HandlerMode mode,
                            std::vector<std::string> browserCommand = {"xdg-open"},
                            std::vector<std::string> shareCommand = {"xdg-open"});
  ~ExternalHandlers();
  ExternalHandlers(const ExternalHandlers&) = delete;
  ExternalHandlers& operator=(const ExternalHandlers&) = delete;

  // Only http and https addresses with a host reach the browser; anything
  // else (javascript:, file:, custom schemes) is refused with an error.
  Result<void> openUrl(std::string_view url);
  Result<void> share(const std::filesystem::path& file, std::string mime, std::string text,
                     std::string subject, std::string title);

  // Everything handed over so far, oldest first.
  const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  const std::vector<ShareRequest>& shares() const { return shares_; }

  // True for an http or https URL (scheme in any case) with a host and no
  // blanks or control characters.
  static bool isWebAddress(std::string_view url);

  // Blocks until every started handler has exited; for an orderly shutdown.
  // Handlers are otherwise never waited for.
  void waitForHandlers();

 private:
  Result<void> start(const std::vector<std::string>& command, const std::string& argument,
                     const std::vector<std::string>& extraEnvironment);
  // Collects handlers that have already exited, so none stays a zombie.
  void reapFinished();

  HandlerMode mode_;
  std::vector<std::string> browserCommand_;
  std::vector<std::string> shareCommand_;
  std::vector<std::string> openedUrls_;
  std::vector<ShareRequest> shares_;
  std::vector<pid_t> running_;
};

}  // namespace ovrenta
