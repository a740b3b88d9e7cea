#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/tracking/FrameSource.h"
#include "platform/tracking/ImagePoint.h"
#include "platform/tracking/Pose.h"
#include "platform/tracking/TargetCompiler.h"

namespace ovrenta {

class TargetDatabase;

// Where one target appears at one keyframe; frames between keyframes interpolate linearly.
struct SyntheticPlacement {
  int frame = 0;
  double x = 0.5;     // centre, as a fraction of the frame's width
  double y = 0.5;     // and of its height
  double size = 0.5;  // the target's height seen head-on, as a fraction of the frame's height
  double roll = 0;    // degrees, turning in the picture plane
  double tiltX = 0;   // degrees, about the target's horizontal axis (top edge towards the camera)
  double tiltY = 0;   // degrees, about its vertical axis
};

// One target's path through the sequence; it is out of sight before its first keyframe and
// after its last.
struct SyntheticPath {
  int target = 0;  // index into SyntheticScene::targets
  std::vector<SyntheticPlacement> keys;
};

struct SyntheticEffects {
  double noise = 2.0;       // sensor noise, standard deviation in grey levels
  double blur = 0.0;        // Gaussian blur sigma in pixels (defocus)
  double motionBlur = 0.0;  // blur length as a share of each frame's motion
  double lighting = 0.0;    // 0..1, how far brightness and contrast swing over time
  double occlusion = 0.0;   // 0..1, share of the first visible target hidden by an object
  // The object lies across the middle of the print, over a band of its height, and stays
  // there, instead of down it and sliding across.
  bool occlusionAcross = false;
};

struct SyntheticScene {
  int width = 640;
  int height = 480;
  int frames = 120;
  bool loop = false;  // start again after the last frame instead of ending
  unsigned seed = 1;
  std::vector<TargetImage> targets;
  std::vector<SyntheticPath> paths;
  SyntheticEffects effects;

  // A looping scene for the demo: each target of the database in turn is filmed head-on, then
  // from 40 degrees aside while the camera swings round it, drawn from the database's
  // reference images.
  static SyntheticScene demo(const TargetDatabase& database, int width = 640, int height = 480);
};

// Where a target truly was in the frame just rendered.
struct SyntheticTruth {
  int target = 0;
  std::string name;
  bool visible = false;               // drawn into this frame, perhaps only in part
  std::array<ImagePoint, 4> corners;  // top-left corner of the picture first, then clockwise
  Pose pose;
};

// A camera that films target pictures placed in front of a textured background, with the
// noise, blur, lighting and occlusion of a real one, and knows the truth of every frame, so
// the tracker's accuracy can be measured.
class SyntheticCamera : public FrameSource {
 public:
  explicit SyntheticCamera(SyntheticScene scene);
  ~SyntheticCamera() override;

  Result<bool> read(CameraFrame& frame) override;
  std::string describe() const override { return "synthetic camera"; }
  // As fast as the viewer's virtual time steps, so a scene plays the same headless and in a
  // window that draws faster than that.
  double framesPerSecond() const override { return kFramesPerSecond; }
  static constexpr double kFramesPerSecond = 60.0;

  // One entry per path, for the frame read last.
  const std::vector<SyntheticTruth>& truth() const;
  const SyntheticScene& scene() const;
  CameraIntrinsics intrinsics() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrenta
