// Feeds arbitrary bytes to the phrase file reader: a phrase table or an error
// naming the file, never a crash.

#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/system/Phrases.h"

namespace {

ovrenta::fuzz::Seeds seeds() {
  return {R"({"Loading": "Cargando...", "NoInternet": "Sin conexión", "Ok": ""})",
          R"({})",
          R"({"A": "\u00e9\ud83d\ude00", "B": "x\ny"})",
          R"({"A": "one", "A": "twice"})",
          R"(["not", "an", "object"])"};
}

}  // namespace

OVRENTA_FUZZ_SEEDS(ovrenta::fuzz::withAssets(seeds(), "phrases", ".json"))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto file = ovrenta::fuzz::scratchFile("phrases.json");
  ovrenta::fuzz::writeFile(file, data, size);
  auto phrases = ovrenta::Phrases::load(file);
  if (phrases) {
    // A name nobody wrote shows as itself.
    if (!phrases->has("\x01missing") && phrases->text("\x01missing") != "\x01missing") std::abort();
  } else if (phrases.error().message.empty()) {
    std::abort();
  }
  return 0;
}
