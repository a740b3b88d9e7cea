#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

// One way to misbehave for the requests whose path (without the query) matches.
// Tests use these to make the real server fail the way real networks do.
struct FaultRule {
  // Exact path ("/db/ovrenta.db"), or a prefix when it ends with "*" ("/db/assets/*"),
  // matched against the request's decoded path with runs of slashes merged.
  std::string path;
  // Replace the reply's status and body; the file's own content when no body is given.
  std::optional<int> status;
  std::optional<std::string> body;
  // Wait this long before replying at all.
  int delayMs = 0;
  // Send the headers and the first bytes, then nothing for this long, then the rest.
  int stallMs = 0;
  // Close the connection after this many body bytes while Content-Length still
  // announces the whole size; -1 sends everything.
  std::int64_t cutAfterBytes = -1;
  // Send the headers without a Content-Length, then body bytes for ever (the
  // body or file repeated), each part only once the client has taken the last.
  // Goes with neither a stall nor a cut.
  bool endless = false;
  // How many requests the rule applies to; -1 for all of them.
  int times = -1;

  bool matches(std::string_view requestPath) const;
};

// Rules as JSON: [{"path": "/version.php", "status": 500, "body": "7", ...}].
// Unknown keys are refused, so a misspelt fault cannot pass silently.
Result<std::vector<FaultRule>> parseFaultRules(std::string_view json);
// A missing file means no faults; an unreadable or malformed one is an error naming it.
Result<std::vector<FaultRule>> readFaultRules(const std::filesystem::path& file);

}  // namespace ovrenta
