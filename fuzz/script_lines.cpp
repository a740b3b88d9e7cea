// Feeds arbitrary text to the script parser: the commands or an error that
// names the line, never a crash.

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "desktop/ScriptDriver.h"

namespace {

ovrenta::fuzz::Seeds seeds() {
  // The last seed gathers the malformed lines: missing arguments, a wait that is not a number, an
  // unknown command and an unclosed quote.
  return {"wait 2.9\nexpect screen Main\ntap \"Canvas/Confirm\"\n# a comment\nframes 200\n",
          "until idle 20\nexpect hidden Loader\nexpect notoast ErrorConexion\ndump out.json\n",
          "type Input 'luna caf\\u00e9'\nexpect browser https://example.com/x?a=1\n",
          "until log robot_ANDROID 20\nexpect visible LoaderProgress\n",
          "tap\nwait\nwait abc\nunknown command\n\"unterminated\n"};
}

}  // namespace

OVRENTA_FUZZ_SEEDS(ovrenta::fuzz::withAssets(seeds(), "demo", ".script"))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The explicit size keeps zero bytes and needs no terminator.
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto lines = ovrenta::parseScript(text);
  if (lines) {
    for (const auto& line : *lines) {
      // Line numbers start at 1, and a blank or comment line must not come out as a command
      // without words.
      if (line.number <= 0 || line.words.empty()) std::abort();
    }
  } else if (lines.error().message.empty()) {
    std::abort();
  }
  return 0;
}
