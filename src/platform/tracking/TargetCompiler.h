#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Error.h"
#include "platform/tracking/GrayImage.h"
#include "platform/tracking/TargetDatabase.h"

namespace ovrenta {

// A picture to turn into an image target, with the size it is printed at in scene units.
struct TargetImage {
  std::string name;
  GrayImage image;  // any size
  float width = 0;
  float height = 0;
};

// What the compiler thought of one picture.
struct TargetReport {
  std::string name;
  int quality = 0;  // 0..100: number, spread and distinctiveness of its features
  int features = 0;
  std::string warning;  // empty when the picture is good enough

  static constexpr int kGoodQuality = 60;
};

struct CompiledTargets {
  TargetDatabase database;
  std::vector<TargetReport> reports;
};

// Turns pictures into a target database with everything the tracker needs precomputed:
// a reference image at the working size, multi-scale keypoints with binary descriptors and
// the points the tracker follows. Pictures without enough features are refused with the reason.
class TargetCompiler {
 public:
  static Result<CompiledTargets> compile(const std::vector<TargetImage>& images);

  // A JPEG or PNG file as grayscale.
  static Result<GrayImage> loadImage(const std::filesystem::path& path);
};

}  // namespace ovrenta
