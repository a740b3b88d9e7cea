#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace ovrenta {

class RawImage;

// Gives a picture the height that keeps its aspect ratio at the width of its rectangle.
class aspectRatio : public Component {
 public:
  void start() override;
  // Resizes the image's rectangle and returns its size delta afterwards.
  Vec2 SizeToParent(RawImage* image, float padding);
};

}  // namespace ovrenta
