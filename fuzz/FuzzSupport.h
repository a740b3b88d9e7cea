#pragma once

// What the fuzz targets share: a scratch file of this process for parsers
// that read from a path, and seeds written by code into an empty corpus.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ovrenta::fuzz {

// /tmp/ovrenta-fuzz-<pid>-<name>, the same for every input of a run.
inline std::filesystem::path scratchFile(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("ovrenta-fuzz-" + std::to_string(::getpid()) + "-" + name);
}

inline void writeFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

using Seeds = std::vector<std::string>;

// The files of the project's assets folder `folder` ("layouts") whose names
// end in `extension`, as seeds too.
inline Seeds withAssets(Seeds seeds, const std::string& folder, const std::string& extension) {
#ifdef OVRENTA_SOURCE_ASSETS
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(OVRENTA_SOURCE_ASSETS) / folder, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != extension) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
#endif
  return seeds;
}

// The corpus folder of a run: the first argument that is not a flag.
inline void writeSeedsIfEmpty(int argc, char** argv, const Seeds& seeds) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const std::filesystem::path corpus = argv[i];
    std::error_code error;
    if (!std::filesystem::is_directory(corpus, error) ||
        !std::filesystem::is_empty(corpus, error)) {
      return;
    }
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      writeFile(corpus / ("seed-" + std::to_string(n)), seeds[n].data(), seeds[n].size());
    }
    return;
  }
}

}  // namespace ovrenta::fuzz

// Gives the target its seeds: `expression` makes a Seeds, written into the
// corpus folder when that is empty, so a first run starts from inputs that
// reach deep into the parser.
#define OVRENTA_FUZZ_SEEDS(expression)                                         \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {               \
    ::ovrenta::fuzz::writeSeedsIfEmpty(*argc, *argv, (expression));            \
    return 0;                                                                  \
  }
