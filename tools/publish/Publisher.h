#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/system/Error.h"
#include "publish/Manifest.h"
#include "publish/ManifestCheck.h"

namespace ovrenta {

struct PublishResult {
  std::int64_t catalogueVersion = 0;
  bool changed = false;  // the catalogue version went up
  int filesWritten = 0;  // files that were missing or differed
  int filesRemoved = 0;  // files no longer referenced
};

// Writes a checked manifest as a content-server tree in `output`. The ids given to clients,
// campaigns, targets, extras and promotions, the versions and what each was made of are kept in
// `stateFile`, so that publishing again keeps every id and raises a version only when what it
// covers changed; a file whose bytes are already there is not touched.
//
// Order, for the viewers reading the tree meanwhile: every asset, then the catalogue, then
// version.php, each written beside its place and renamed over it; then the files that neither
// this version nor the one before names are removed (a viewer that read the catalogue just before
// may still be fetching the previous version's files), and the state is written last.
Result<PublishResult> publishManifest(const Manifest& manifest, const ManifestCheck& check,
                                      const std::filesystem::path& output,
                                      const std::filesystem::path& stateFile,
                                      std::ostream& progress, unsigned jobs);

// Where the state is kept when no file is given: beside the output folder, not inside it, so it
// is never served.
std::filesystem::path defaultStateFile(const std::filesystem::path& output);

}  // namespace ovrenta
