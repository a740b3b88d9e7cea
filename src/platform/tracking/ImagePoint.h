#pragma once

namespace ovrenta {

// A point in a camera frame, in pixels: origin at the frame's top-left corner, x to the right
// along the columns, y down the rows; the centre of the top-left pixel is (0.5, 0.5).
struct ImagePoint {
  double x = 0;
  double y = 0;
};

}  // namespace ovrenta
