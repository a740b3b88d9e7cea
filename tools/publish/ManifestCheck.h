#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/tracking/TargetDatabase.h"
#include "publish/Manifest.h"
#include "publish/ModelPacker.h"

namespace ovrenta {

// What checking found, kept for the build so that nothing is read or packed twice.
struct ManifestCheck {
  std::vector<Diagnostic> diagnostics;
  std::map<std::filesystem::path, PackedModel> models;
  // Each target picture compiled alone, by compiledTargetKey.
  std::map<std::string, TargetDatabase> targets;
};

// What a compiled target depends on: its name, picture and printed size.
std::string compiledTargetKey(const ManifestTarget& target);

// Runs `work(i)` for i in [0, count) on up to `jobs` threads.
void parallelFor(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work);

// Every problem at once: files that are missing or cannot be decoded, played or packed; target
// pictures that track badly (warning, with the score) or not at all (error); codes that clash
// or cannot be typed; addresses that are not http or https; promotions that end before they
// start or open nothing; names that are not safe as file names or clash in a campaign's folder.
// `progress` gets a line per target picture and model. Diagnostics come in manifest order.
ManifestCheck checkManifest(const Manifest& manifest, std::ostream& progress, unsigned jobs);

// A name that can be one file in a folder on every server and in the viewer's store.
bool isSafeFileName(const std::string& name);

}  // namespace ovrenta
