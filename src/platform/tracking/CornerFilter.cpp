#include "platform/tracking/CornerFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovrenta {

namespace {

constexpr double kRate = 30.0;       // frames a second the cut-offs are meant for
constexpr double kMinCutoff = 1.2;   // Hz, at rest
constexpr double kBeta = 0.35;       // Hz of cut-off per pixel a second of motion
constexpr double kDeadBand = 0.35;   // pixels a frame that count as noise
constexpr double kSpeedAlpha = 0.6;  // smoothing of the speed estimate itself

double alpha(double cutoff) {
  return 1.0 / (1.0 + kRate / (2 * std::numbers::pi * cutoff));
}

}  // namespace

Quad CornerFilter::apply(const Quad& measured) {
  if (!primed_) {
    primed_ = true;
    value_ = measured;
    speed_ = 0;
    return value_;
  }
  double moved = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d d = measured[i] - value_[i];
    moved = std::max(moved, std::hypot(d.x, d.y));
  }
  speed_ += kSpeedAlpha * (moved - speed_);
  const double cutoff = kMinCutoff + kBeta * std::max(0.0, speed_ - kDeadBand) * kRate;
  const double a = alpha(cutoff);
  for (int i = 0; i < 4; ++i) value_[i] += a * (measured[i] - value_[i]);
  return value_;
}

}  // namespace ovrenta
