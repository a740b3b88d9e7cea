#pragma once

#include <filesystem>
#include <future>

#include "platform/media/Picture.h"

namespace ovrenta {

// A picture file read and decoded on a thread of its own while the frame loop goes on, for a
// picture that a screen will probably show: take() hands it over, waiting for it if needed.
// One that is never taken is dropped when the load is destroyed, which waits for the thread.
class PictureLoadAhead {
 public:
  PictureLoadAhead(std::filesystem::path file, FitBox box);
  ~PictureLoadAhead();
  PictureLoadAhead(const PictureLoadAhead&) = delete;
  PictureLoadAhead& operator=(const PictureLoadAhead&) = delete;

  // Whether this load decodes `file` for `box`.
  bool isFor(const std::filesystem::path& file, FitBox box) const {
    return file == file_ && box.width == box_.width && box.height == box_.height;
  }
  // Once only.
  Result<Picture> take();

 private:
  std::filesystem::path file_;
  FitBox box_;
  std::future<Result<Picture>> result_;
};

}  // namespace ovrenta
