#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

struct TargetInfo;

// dataset.xml:
//   <targets format="ovrenta-targets" version="1">
//     <target name="poster" width="21.0" height="29.7"/>
//   </targets>
// The reader takes exactly this shape (plus an XML declaration and comments) and nothing
// else, so a wrong file fails with a message instead of half-loading.
namespace DatasetXml {

std::string write(const std::vector<TargetInfo>& targets);
Result<std::vector<TargetInfo>> parse(std::string_view text);

}  // namespace DatasetXml

}  // namespace ovrenta
