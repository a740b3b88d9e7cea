#pragma once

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

  static std::shared_ptr<const DatabaseContent> make(std::vector<TargetData> targets);
};

}  // namespace ovrenta
