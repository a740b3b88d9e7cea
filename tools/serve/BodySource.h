#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace ovrenta {

// A reply body: a file read piece by piece, so a large file never sits in
// memory, or a text held in memory (fault bodies, error pages). Shared by the
// reply's content provider, which may outlive the request handler.
class BodySource {
 public:
  static std::shared_ptr<BodySource> ofText(std::string text);
  // Nothing for a missing file, a folder or an unreadable file.
  static std::shared_ptr<BodySource> ofFile(const std::filesystem::path& file);

  std::size_t size() const { return size_; }
  // Fills `out` (sized by the caller) from `offset`; false when the file
  // shrank since it was opened.
  bool read(std::size_t offset, std::string& out);

 private:
  std::ifstream file_;
  std::string text_;
  std::size_t size_ = 0;
};

}  // namespace ovrenta
