#pragma once

#include "platform/tracking/Geometry.h"

namespace ovrenta {

// Steadies a target's outline against sensor noise without trailing behind real motion: an
// adaptive low-pass whose cut-off rises with the outline's speed (a "one euro" filter), with a
// dead band so noise alone never opens it up. Still, it smooths hard; moving, it all but
// passes the measurement through.
class CornerFilter {
 public:
  void reset() { primed_ = false; }
  Quad apply(const Quad& measured);

 private:
  bool primed_ = false;
  Quad value_{};
  double speed_ = 0;  // pixels a frame, smoothed
};

}  // namespace ovrenta
