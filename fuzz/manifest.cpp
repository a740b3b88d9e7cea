// Arbitrary bytes as a publisher's manifest: a manifest, or diagnostics that
// each name the file, a line and the problem, never a crash.

#include <cstdlib>

#include "FuzzSupport.h"
#include "publish/Manifest.h"

OVRENTA_FUZZ_SEEDS(ovrenta::fuzz::withAssets({R"(clients:
  - name: Café Luna
    code: luna
    picture: luna.jpg
    campaigns:
      - name: Verano
        code: verano
        version: 2
        targets: []
promotions:
  - picture: promo.jpg
    first_day: 2024-01-01
    last_day: 2030-12-31
)",
                                               "clients: [\n", "- 1\n- {a: b}\n"},
                                              "demo", ".yaml"))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto file = ovrenta::fuzz::scratchFile("manifest.yaml");
  ovrenta::fuzz::writeFile(file, data, size);
  std::vector<ovrenta::Diagnostic> diagnostics;
  ovrenta::readManifest(file, diagnostics);
  for (const auto& d : diagnostics) {
    if (d.message.empty() || d.mark.file.empty()) std::abort();
  }
  return 0;
}
