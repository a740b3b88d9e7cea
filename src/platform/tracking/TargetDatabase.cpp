/*
 * Keeps a target database as shared, read-only content and moves it between memory and a pair of
 * files. Names and sizes come from the XML, images and features from the data file, and loading
 * matches the two by position before an index is built or restored over the targets. Saving writes
 * the same pair back, and merging joins the targets of several databases under a new index. A
 * database without content behaves as an empty one throughout.
 */
#include "platform/tracking/TargetDatabase.h"

#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <set>
#include <system_error>
#include "platform/system/TextFormat.h"

#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/DatasetFile.h"
#include "platform/tracking/DatasetXml.h"

namespace ovrenta {

namespace {

// Far beyond any real database; keeps a corrupt or hostile file from making us allocate
// gigabytes before the block checks get to it.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(2) << 30;

// Asks for the size first, so the limit is applied before memory is allocated. Failures come back
// as errors with the path in front.
Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(textFormat("{}: cannot read: {}", path.string(), ec.message()));
  if (size > kMaxFileSize) return fail(textFormat("{}: file is too large", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(textFormat("{}: cannot open", path.string()));
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken ends here instead of passing on a buffer with a
  // tail of zeros.
  if (in.gcount() != static_cast<std::streamsize>(size))
    return fail(textFormat("{}: short read", path.string()));
  return bytes;
}

// Writes beside the target file, so the rename stays in one folder and the old file is untouched
// until the new one is complete.
Result<void> writeFileAtomically(const std::filesystem::path& path, const void* data,
                                 std::size_t size) {
  auto temp = path;
  // Appends to the file name, giving dataset.dat.tmp; the / operator would make a path below it.
  temp += ".tmp";
  {
    // The enclosing block closes the stream before the rename, which Windows can refuse while a
    // file is open.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(textFormat("{}: cannot write", temp.string()));
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Pushes out buffered bytes so that a full disk shows in the next check; an error while the
    // destructor closes the stream would go unseen.
    out.flush();
    if (!out) return fail(textFormat("{}: write failed", temp.string()));
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail(textFormat("{}: cannot replace: {}", path.string(), ec.message()));
  }
  return {};
}

// A static list, because targets() returns a reference that must outlive the call even when there
// is no content.
const std::vector<TargetInfo>& emptyTargets() {
  static const std::vector<TargetInfo> none;
  return none;
}

}  // namespace

// Fills infos before the targets are moved away, in the same order, so one index serves both
// lists. The matching index is built last, from the targets in their final place.
std::shared_ptr<const DatabaseContent> DatabaseContent::make(std::vector<TargetData> targets) {
  auto content = std::make_shared<DatabaseContent>();
  for (const TargetData& t : targets) content->infos.push_back({t.name, t.width, t.height});
  content->targets = std::move(targets);
  content->index.build(content->targets);
  return content;
}

// Like make(), but takes the index from a stored vocabulary instead of building it. The content
// holds on to `storage` for as long as it lives, since the targets may point into it. Returns null
// when the vocabulary does not fit the targets.
std::shared_ptr<const DatabaseContent> DatabaseContent::restore(
    std::vector<TargetData> targets, std::span<const std::uint8_t> vocabulary,
    std::shared_ptr<const void> storage) {
  auto content = std::make_shared<DatabaseContent>();
  content->storage = std::move(storage);
  for (const TargetData& t : targets) content->infos.push_back({t.name, t.width, t.height});
  content->targets = std::move(targets);
  if (!content->index.restore(content->targets, vocabulary)) return nullptr;
  return content;
}

TargetDatabase::TargetDatabase() = default;
TargetDatabase::~TargetDatabase() = default;
TargetDatabase::TargetDatabase(const TargetDatabase&) = default;
TargetDatabase& TargetDatabase::operator=(const TargetDatabase&) = default;
// Moving leaves the source without content, so it then reads as an empty database.
TargetDatabase::TargetDatabase(TargetDatabase&&) noexcept = default;
TargetDatabase& TargetDatabase::operator=(TargetDatabase&&) noexcept = default;
TargetDatabase::TargetDatabase(std::shared_ptr<const DatabaseContent> content)
    : content_(std::move(content)) {}

// The error_code overloads turn an unreadable path into false instead of an exception. The XML may
// have any name, but the data file's name is fixed.
bool TargetDatabase::existsAt(const std::filesystem::path& xmlPath) {
  std::error_code ec;
  return std::filesystem::is_regular_file(xmlPath, ec) &&
         std::filesystem::is_regular_file(xmlPath.parent_path() / "dataset.dat", ec);
}

Result<TargetDatabase> TargetDatabase::load(const std::filesystem::path& xmlPath) {
  auto xmlBytes = readFile(xmlPath);
  OVRENTA_TRY(xmlBytes);
  auto infos = DatasetXml::parse(
      std::string_view(reinterpret_cast<const char*>(xmlBytes->data()), xmlBytes->size()));
  OVRENTA_TRY(infos);
  auto datBytes = readFile(xmlPath.parent_path() / "dataset.dat");
  OVRENTA_TRY(datBytes);
  Result<DatasetFile::Contents> contents;
  try {
    // The bytes go in under shared ownership, so the decoded targets can refer to them without a
    // copy.
    contents = DatasetFile::decode(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*datBytes)));
  } catch (const std::exception& e) {  // cv::Mat allocation failures and the like
    return fail(textFormat("dataset.dat: {}", e.what()));
  }
  OVRENTA_TRY(contents);
  std::vector<TargetData>* targets = &contents->targets;
  // Must come before the loop, which uses one index for both lists.
  if (targets->size() != infos->size())
    return fail(textFormat("dataset.xml lists {} targets but dataset.dat holds {}", infos->size(),
                           targets->size()));
  for (std::size_t i = 0; i < infos->size(); ++i) {
    const TargetInfo& info = (*infos)[i];
    TargetData& t = (*targets)[i];
    // Entries pair up by position, so reordering them in the XML alone is an error even when the
    // same names are present.
    if (info.name != t.name)
      return fail(textFormat("dataset.xml: target {} is '{}' but dataset.dat has '{}' there", i + 1,
                             info.name, t.name));
    // The XML is the file people edit by hand; its sizes win.
    t.width = info.width;
    t.height = info.height;
  }
  try {
    // A version 1 file has no vocabulary: it is built here, as it was when it was written.
    if (contents->vocabulary.empty()) return TargetDatabase(DatabaseContent::make(std::move(*targets)));
    // Passes the file's bytes along as storage, because the moved targets may still point into
    // them once `contents` is gone.
    auto content = DatabaseContent::restore(std::move(*targets), contents->vocabulary,
                                            contents->file);
    if (!content) return fail("dataset.dat: vocabulary block does not fit the targets' features");
    return TargetDatabase(std::move(content));
  } catch (const cv::Exception& e) {
    return fail(textFormat("dataset.dat: cannot index the features: {}", e.what()));
  }
}

Result<void> TargetDatabase::save(const std::filesystem::path& folder) const {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(textFormat("{}: cannot create: {}", folder.string(), ec.message()));
  // Stores the vocabulary with the targets so that load() can restore the index. Without content,
  // an empty list is encoded, and the files are still written.
  const auto dat = content_ ? DatasetFile::encode(content_->targets, content_->index.save())
                            : DatasetFile::encode({}, {});
  // Returns on failure before dataset.xml is touched.
  if (auto r = writeFileAtomically(folder / "dataset.dat", dat.data(), dat.size()); !r) return r;
  const auto xml = DatasetXml::write(targets());
  return writeFileAtomically(folder / "dataset.xml", xml.data(), xml.size());
}

Result<TargetDatabase> TargetDatabase::merged(const std::vector<TargetDatabase>& parts) {
  std::vector<TargetData> targets;
  std::set<std::string> names;
  // The parts' targets may point into the files they were read from; those stay alive with
  // the parts.
  auto kept = std::make_shared<std::vector<std::shared_ptr<const DatabaseContent>>>();
  for (const TargetDatabase& part : parts) {
    if (!part.content_) continue;
    for (const TargetData& t : part.content_->targets) {
      // One set spans all parts, so passing the same non-empty database twice fails as well.
      if (!names.insert(t.name).second) return fail(t.name + ": two targets have this name");
      // Copying a cv::Mat shares its data, so the descriptors are not duplicated here.
      targets.push_back(t);
    }
    kept->push_back(part.content_);
  }
  // Casting const away is allowed because make() created the object non-const, and nobody else
  // holds it yet. Storage has to be set before it is shared.
  auto content =
      std::const_pointer_cast<DatabaseContent>(DatabaseContent::make(std::move(targets)));
  content->storage = std::move(kept);
  return TargetDatabase(std::move(content));
}

// The reference stays valid only while some database still holds this content.
const std::vector<TargetInfo>& TargetDatabase::targets() const {
  return content_ ? content_->infos : emptyTargets();
}

bool TargetDatabase::contains(std::string_view name) const {
  return indexOf(name) >= 0;
}

// A linear search for an exact, case-sensitive match; names are unique in compiled and merged
// databases, so the first hit is the only one there.
int TargetDatabase::indexOf(std::string_view name) const {
  const auto& list = targets();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace ovrenta
