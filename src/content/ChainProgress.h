#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/Task.h"

namespace ovrenta {

class Common;
class HttpRequest;

// The busy overlay's progress line for a download chain: the number of the
// file being fetched out of the chain's length, and the bytes of that file
// when the server announced its size ("3 / 7 - 1.2 MB / 4.0 MB").
class ChainProgress {
 public:
  // A new chain of `length` files; the next file started is number 1.
  void begin(int length);
  // The chain turned out longer or shorter than first counted.
  void setLength(int length) { length_ = length; }
  // The next file of the chain has been requested.
  void nextFile() { ++file_; }
  int file() const { return file_; }
  int length() const { return length_; }

  // Shows the line for `request` on `common`'s overlay.
  void show(Common& common, const HttpRequest& request) const;
  // Awaited by a chain's task: shows the line every frame until `request` is done.
  Task follow(Common& common, const HttpRequest& request) const;

  static std::string text(int file, int length, std::uint64_t received,
                          std::optional<std::uint64_t> contentLength);
  // "512 B", "12.3 KB", "4.0 MB".
  static std::string bytes(std::uint64_t count);

 private:
  int file_ = 0;
  int length_ = 0;
};

}  // namespace ovrenta
