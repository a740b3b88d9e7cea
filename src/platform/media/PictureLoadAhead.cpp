#include "platform/media/PictureLoadAhead.h"

#include "platform/system/Assert.h"

namespace ovrenta {

PictureLoadAhead::PictureLoadAhead(std::filesystem::path file, FitBox box, PictureBudget budget)
    : file_(std::move(file)), result_(std::async(std::launch::async, [file = file_, box, budget] {
        return loadPicture(file, box, budget);
      })) {}

PictureLoadAhead::~PictureLoadAhead() = default;

Result<Picture> PictureLoadAhead::take() {
  OVRENTA_ASSERT(result_.valid(), "PictureLoadAhead::take: the picture was taken already");
  return result_.get();
}

}  // namespace ovrenta
