#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <span>

#include "platform/tracking/FramePyramid.h"
#include "platform/tracking/TargetData.h"

namespace ovrenta {

// A homography from reference pixels to frame pixels with the support it was fitted on.
struct Alignment {
  cv::Matx33d homography;
  int inliers = 0;
  int tried = 0;
  // The share of the motion the reference was smeared over to line up (0: it lined up sharp).
  double smear = 0;
};

// Follows a target from one frame to the next by pyramidal optical flow on its track points.
// With `earlier` (where it was some time before `before`), the flow starts from where the same
// motion would take each point, `steps` times over, so fast steady motion stays within the
// flow's reach.
// `deep` searches over six pyramid levels instead of the shared four, reaching several times as
// far, for a target whose motion is not known yet.
// `cells`, when not 0, keeps to the track points in those of the verifier's cells (bit
// y * kGrid + x), as TargetVerifier::Verdict::matchedCells gives them: the part of a covered
// print that shows. Their fit is held tighter, since points that a cover's edge drags along
// part from the rest slowly.
std::optional<Alignment> followFlow(const TargetData& target, const FramePyramid& previous,
                                    const FramePyramid& current, const cv::Matx33d& before,
                                    const cv::Matx33d* earlier = nullptr, double steps = 1.0,
                                    bool deep = false, std::uint64_t cells = 0);

// Lines the reference image up with the frame, starting from `guess`: the reference is warped
// into the frame at a pyramid level near its own resolution, its brightness matched to the
// frame's, and the track points are aligned by optical flow from the warped reference to the
// frame. This is what keeps frame-to-frame flow from drifting. `flowLevels` is how far off the
// guess may be (1: a few pixels, 2 or 3: up to tens). `motion` is how far the target moved
// since the last frame, in pixels: a fast-moving target is smeared by the exposure, so the
// reference is smeared along the motion too, over each of kSmearShares of it, and the one that
// lines up best is taken. `cells` keeps to some of the track points, as for followFlow.
// `model` is what the points are fitted with: a homography, or an affine map where the points
// that can line up lie bunched on part of the print (a cover over the rest), too little spread
// to fix its perspective. `shares` are the shares of the motion the reference is tried smeared
// over, 0 being the sharp reference: a caller that has tried the sharp one already, or knows
// which one lines up, tries only those it needs (smears only where the motion is long enough).
inline constexpr double kSharpAndSmeared[] = {0.0, 0.4, 0.8};
inline constexpr std::span<const double> kSmearShares = std::span(kSharpAndSmeared).subspan(1);
enum class Model { Perspective, Affine };
std::optional<Alignment> alignToReference(const TargetData& target, const FramePyramid& frame,
                                          const cv::Matx33d& guess, int flowLevels,
                                          cv::Point2d motion = {}, std::uint64_t cells = 0,
                                          Model model = Model::Perspective,
                                          std::span<const double> shares = kSharpAndSmeared);

// The same lined up by the correlation of all of the target's pixels with the frame (enhanced
// correlation maximisation over a homography), the smeared reference tried too when moving.
// Where the target's texture is thin (a plain print with a few edges), the track points say
// little about its corners and this holds better. `correlation` is 1 for a perfect match.
struct DenseAlignment {
  cv::Matx33d homography;
  double correlation = 0;
};
std::optional<DenseAlignment> alignDensely(const TargetData& target, const FramePyramid& frame,
                                           const cv::Matx33d& guess, cv::Point2d motion = {});

// How far the print is smeared along `along` (a unit vector) in `frame`, in pixels, found by
// comparing the frame with the print's reference where `homography` puts it: along lines in
// the smear's direction, the frame's power spectrum is the reference's times that of the smear,
// a sinc falling to nothing every 1/L cycles a pixel. Taking the reference's spectrum out keeps
// the print's own shapes (a band, a stripe as wide as a smear) from passing for one, and the
// spectra do not depend on where exactly along the lines the print lies, so a rough homography
// serves. 0 when the print is too small in the frame to tell.
int smearLength(const cv::Mat& frame, const TargetData& target, const cv::Matx33d& homography,
                cv::Point2d along);

}  // namespace ovrenta
