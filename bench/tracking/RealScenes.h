#pragma once

#include <array>
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/tracking/Geometry.h"

namespace ovrenta::bench {

// Camera sequences rendered from real photographs: pictures placed as flat prints in front of a
// real background photo, filmed by a moving camera with exposure blur (sub-frames averaged over
// the exposure), sensor noise, lighting change, JPEG compression and things held in front of
// the prints. The truth of every corner is known exactly.

// The photos come from Debian's opencv-doc package (OpenCV's sample data, BSD-3-Clause and
// free); another folder of the same files can be named with OVRENTA_BENCH_PHOTOS.
std::optional<std::filesystem::path> photoFolder();

struct Photo {
  std::string name;
  cv::Mat gray;
};

// Where a print is at one keyframe; frames between keyframes interpolate linearly, and a
// fractional frame (a sub-frame of the exposure) lies between them too.
struct Key {
  double frame = 0;
  double x = 0.5;     // centre, as a share of the frame's width
  double y = 0.5;     // and of its height
  double size = 0.5;  // the print's width seen head-on, as a share of the frame's width
  double roll = 0;    // degrees
  double tiltX = 0;   // degrees, top edge away from the camera
  double tiltY = 0;   // degrees, right edge away
};

struct Path {
  int target = 0;  // index into the database's photos, or -1 for `lookalike`
  std::vector<Key> keys;
  double occlusion = 0;       // share of the print covered by an object in front of it
  bool occlusionFromStart = false;  // covered from the first frame on, instead of sliding in
  // Where the cover is: a band of the print's full height moving with it (the default), the
  // same band held still in the frame where the print was at the start while the print moves
  // under it, or a band of its full width over its top.
  enum class Cover { Band, StillBand, Top } cover = Cover::Band;
};

struct Scene {
  std::string name;
  std::string kind;  // the class the figures are grouped by
  cv::Size size{640, 480};
  int frames = 60;
  int background = 0;
  std::vector<Path> paths;
  double exposure = 0.5;  // share of the frame interval the shutter is open
  double noise = 2.0;     // sensor noise, grey levels
  double lighting = 0;    // 0..1, how far brightness and contrast swing
  int jpegQuality = 90;   // 0: not compressed
  bool still = false;     // for the jitter figure
  cv::Mat lookalike;      // the picture of a path with target -1
};

struct Truth {
  bool visible = false;  // some of the print is in the frame
  bool whole = false;    // all of it is, a pixel inside the edges
  Quad corners;          // pixel-edge coordinates: the frame's top-left corner is (0, 0)
  double share = 0;      // of the frame's area the print covers
};

struct RenderedScene {
  std::vector<cv::Mat> frames;              // CV_8UC1
  std::vector<std::vector<Truth>> truth;    // [frame][path]
};

RenderedScene render(const Scene& scene, const std::vector<Photo>& targets,
                     const std::vector<Photo>& backgrounds, const Photo& occluder);

struct PhotoSet {
  std::vector<Photo> targets;      // the 12 targets of the database
  std::vector<Photo> backgrounds;  // what the prints are filmed in front of
  std::vector<Photo> others;       // pictures that are neither, for the large database
  Photo occluder;
};

// Reads the photos; an error names what is missing.
std::optional<PhotoSet> loadPhotos(const std::filesystem::path& folder, std::string& error);

// A second set of 12 targets, to see how the tracker does on photos it was not developed on,
// from Debian's python3-skimage (scikit-image's sample photos, BSD-3-Clause), in the same roles
// as the first (the last a 3:1 strip); another folder of the same files can be named with
// OVRENTA_BENCH_HELD_OUT. The backgrounds, occluder and large-database pictures stay the
// opencv-doc ones.
std::optional<std::filesystem::path> heldOutFolder();
bool useHeldOutTargets(PhotoSet& photos, const std::filesystem::path& folder, std::string& error);

// The evaluation sequences at one frame size, `frames` frames long (leave/re-enter twice that).
// Each takes the next background photo in turn, from the `shift`th on.
std::vector<Scene> realScenes(cv::Size size, int frames, const PhotoSet& photos, int shift = 0);

// `count` pictures for a large database: crops, turns and flips of `others` and of the
// backgrounds' opposite halves never shown, each distinct.
std::vector<Photo> fillerPhotos(const PhotoSet& photos, int count);

}  // namespace ovrenta::bench
