#pragma once

#include <span>
#include <vector>

#include "platform/tracking/MatchIndex.h"
#include "platform/tracking/TargetData.h"
#include "platform/tracking/TargetDatabase.h"

namespace ovrenta {

// What a TargetDatabase shares between its copies; immutable once built.
struct DatabaseContent {
  std::vector<TargetInfo> infos;
  std::vector<TargetData> targets;
  MatchIndex index;
  // The bytes of the file the targets were read from, when they point into it.
  std::shared_ptr<const void> storage;

  // Builds the index over `targets`.
  static std::shared_ptr<const DatabaseContent> make(std::vector<TargetData> targets);
  // Restores it from a saved vocabulary instead; null when the vocabulary does not fit them.
  static std::shared_ptr<const DatabaseContent> restore(std::vector<TargetData> targets,
                                                        std::span<const std::uint8_t> vocabulary,
                                                        std::shared_ptr<const void> storage);
};

}  // namespace ovrenta
