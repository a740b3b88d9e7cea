/*
 * Hands out a reply body piece by piece, from a string or an open file. Each factory fixes the
 * size once, and read() picks its source by whether the file stream is open.
 */
#include "serve/BodySource.h"

#include <system_error>

namespace ovrenta {

std::shared_ptr<BodySource> BodySource::ofText(std::string text) {
  auto body = std::make_shared<BodySource>();
  // Taken before the move, which may leave the string empty.
  body->size_ = text.size();
  body->text_ = std::move(text);
  return body;
}

std::shared_ptr<BodySource> BodySource::ofFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return nullptr;
  }
  auto body = std::make_shared<BodySource>();
  body->file_.open(file, std::ios::binary);
  body->size_ = std::filesystem::file_size(file, error);
  if (!body->file_ || error) {
    return nullptr;
  }
  return body;
}

bool BodySource::read(std::size_t offset, std::string& out) {
  if (!file_.is_open()) {
    // The size of `out` is the count wanted: 4 bytes from offset 3 of a 6-byte text give false.
    if (offset + out.size() > text_.size()) return false;
    out.assign(text_, offset, out.size());
    return true;
  }
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(out.data(), static_cast<std::streamsize>(out.size()));
  return file_.gcount() == static_cast<std::streamsize>(out.size());
}

}  // namespace ovrenta
