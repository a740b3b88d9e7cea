/*
 * Tracks how far a download chain has come and writes it to the busy overlay as one line. A chain
 * calls begin once and nextFile for each file it requests, then awaits follow, which refreshes the
 * line every frame until that request is done.
 */
#include "content/ChainProgress.h"

#include <algorithm>
#include <cstdio>

#include "app/Common.h"
#include "platform/net/HttpRequest.h"

namespace ovrenta {

void ChainProgress::begin(int length) {
  file_ = 0;
  length_ = length;
}

void ChainProgress::show(Common& common, const HttpRequest& request) const {
  common.setLoaderProgress(text(file_, length_, request.bytesReceived(), request.contentLength()));
}

Task ChainProgress::follow(Common& common, const HttpRequest& request) const {
  while (!request.done()) {
    show(common, request);
    co_await nextFrame();
  }
}

std::string ChainProgress::text(int file, int length, std::uint64_t received,
                                std::optional<std::uint64_t> contentLength) {
  // A list that grew since it was counted must not show "6 / 5".
  std::string line = std::to_string(file) + " / " + std::to_string(std::max(file, length));
  // An unknown or zero size leaves the line at "3 / 7". The received count is capped at the
  // announced size, so 5000 bytes of 4096 read "4.0 KB / 4.0 KB".
  if (contentLength && *contentLength > 0) {
    line += " - " + bytes(std::min(received, *contentLength)) + " / " + bytes(*contentLength);
  }
  return line;
}

std::string ChainProgress::bytes(std::uint64_t count) {
  if (count < 1024) return std::to_string(count) + " B";
  char text[32];
  if (count < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(count) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(count) / (1024.0 * 1024.0));
  }
  return text;
}

}  // namespace ovrenta
