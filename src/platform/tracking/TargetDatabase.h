#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Error.h"

namespace ovrenta {

struct DatabaseContent;

// One image target as dataset.xml lists it: its name and physical size in scene units.
struct TargetInfo {
  std::string name;
  float width = 0;
  float height = 0;

  bool operator==(const TargetInfo&) const = default;
};

// A loaded target database: dataset.xml (names and sizes) with dataset.dat beside it (reference
// images and features). Copies share the same read-only content, so handing one to a tracker
// is cheap and a worker thread can read it while the caller keeps its copy.
class TargetDatabase {
 public:
  TargetDatabase();
  ~TargetDatabase();
  TargetDatabase(const TargetDatabase&);
  TargetDatabase& operator=(const TargetDatabase&);
  TargetDatabase(TargetDatabase&&) noexcept;
  TargetDatabase& operator=(TargetDatabase&&) noexcept;

  // Reads `xmlPath` and the dataset.dat in the same folder, checks that both list the same
  // targets, and builds the matching index.
  static Result<TargetDatabase> load(const std::filesystem::path& xmlPath);
  // True when dataset.xml and dataset.dat are both present at `xmlPath`'s folder; says nothing
  // about whether they load.
  static bool existsAt(const std::filesystem::path& xmlPath);

  // Writes dataset.xml and dataset.dat into `folder`, creating it, each through a temporary
  // file and a rename so a reader never sees half a database.
  Result<void> save(const std::filesystem::path& folder) const;

  // The targets of `parts` in one database, in order: what compiling their pictures together
  // makes, without compiling them again. Fails when two have the same name.
  static Result<TargetDatabase> merged(const std::vector<TargetDatabase>& parts);

  const std::vector<TargetInfo>& targets() const;
  bool contains(std::string_view name) const;
  // Index into targets(), or -1.
  int indexOf(std::string_view name) const;
  bool empty() const { return targets().empty(); }

  // For the compiler and the tracker, which see the features.
  explicit TargetDatabase(std::shared_ptr<const DatabaseContent> content);
  const std::shared_ptr<const DatabaseContent>& content() const { return content_; }

 private:
  std::shared_ptr<const DatabaseContent> content_;
};

}  // namespace ovrenta
