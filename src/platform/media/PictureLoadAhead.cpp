/*
 * Loads a picture file on another thread from construction on; take() waits for the result and
 * hands it over once.
 */
#include "platform/media/PictureLoadAhead.h"

#include <cassert>

namespace ovrenta {

PictureLoadAhead::PictureLoadAhead(std::filesystem::path file, FitBox box)
    : file_(std::move(file)),
      box_(box),
      result_(
          std::async(std::launch::async, [file = file_, box] { return loadPicture(file, box); })) {}

// Waits for a load not yet finished, since a future from std::async blocks when destroyed.
PictureLoadAhead::~PictureLoadAhead() = default;

Result<Picture> PictureLoadAhead::take() {
  assert(result_.valid() && "PictureLoadAhead::take: the picture was taken already");
  return result_.get();
}

}  // namespace ovrenta
