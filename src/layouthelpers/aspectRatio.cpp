#include "layouthelpers/aspectRatio.h"

#include <cmath>

#include "platform/engine/Object.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {

namespace {
// The rotation about z in degrees, from 0 up to 360, as Euler angles applied z, x, y give it.
float eulerZ(Quat q) {
  float z = std::atan2(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z));
  float degrees = z * 180.0f / 3.14159265358979f;
  if (degrees < 0) degrees += 360;
  return degrees >= 360 ? degrees - 360 : degrees;
}
}  // namespace

void aspectRatio::start() {
  SizeToParent(object().getComponent<RawImage>(), 0);
}

Vec2 aspectRatio::SizeToParent(RawImage* image, float padding) {
  if (image == nullptr) return {};
  RectTransform* reference = image->object().getComponentInParent<RectTransform>();
  RectTransform* own = image->object().getComponent<RectTransform>();
  if (own == nullptr) return {};
  if (!image->texture) {
    own->setSizeWithCurrentAnchors(Axis::Horizontal, 0);
    own->setSizeWithCurrentAnchors(Axis::Vertical, 0);
  } else if (reference != nullptr) {
    float pw = static_cast<float>(image->texture->width);
    float ph = static_cast<float>(image->texture->height);
    Vec2 r = reference->size();
    // nearbyint rounds a half to the even neighbour.
    long turned = std::lround(std::nearbyint(eulerZ(image->object().rotation())));
    if (turned % 180 == 90) r = {r.y, r.x};
    float width = (1 - padding) * r.x;
    float height = width / (pw / ph);
    own->setSizeWithCurrentAnchors(Axis::Horizontal, width);
    own->setSizeWithCurrentAnchors(Axis::Vertical, height);
  }
  return own->sizeDelta;
}

}  // namespace ovrenta
