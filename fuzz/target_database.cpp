// Feeds arbitrary bytes to the target database readers: the first byte picks dataset.xml or
// dataset.dat, the rest is the file. Each must return targets or an error that says what was
// wrong, never crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include <span>
#include <string_view>

#include "platform/tracking/DatasetFile.h"
#include "platform/tracking/DatasetXml.h"
#include "platform/tracking/TargetDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  if (data[0] & 1) {
    auto targets = ovrenta::DatasetXml::parse(
        std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (targets) {
      for (const auto& t : *targets)
        if (t.name.empty() || !(t.width > 0) || !(t.height > 0)) std::abort();
    } else if (targets.error().message.empty()) {
      std::abort();
    }
    return 0;
  }
  auto contents = ovrenta::DatasetFile::decode(
      std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end()));
  if (contents) {
    const auto& vocabulary = contents->vocabulary;
    const auto* begin = contents->file->data();
    const auto* end = begin + contents->file->size();
    if (!vocabulary.empty() &&
        (vocabulary.data() < begin || vocabulary.data() + vocabulary.size() > end)) {
      std::abort();
    }
    for (const auto& t : contents->targets) {
      if (t.reference.empty() || t.descriptors.rows != static_cast<int>(t.keypoints.size()))
        std::abort();
      for (const auto& p : t.trackPoints)
        if (p.x < 0 || p.y < 0 || p.x >= t.reference.cols || p.y >= t.reference.rows) std::abort();
    }
  } else if (contents.error().message.empty()) {
    std::abort();
  }
  return 0;
}
