/*
 * Turns still photos into camera sequences whose print corners are known exactly, and builds the
 * scenes and filler pictures for the benchmark. loadPhotos gathers the pictures, useHeldOutTargets
 * can replace the targets, realScenes describes motions as keyframed paths, and render draws them.
 * For each frame render computes the corners through placement(), then averages drawInstant()
 * calls that go through the same placement(), which keeps truth and pixels in step. Lighting,
 * noise and JPEG come after the averaging. Scenes name their targets by index, so the order of the
 * photo lists matters. Random draws are seeded from the scene or a constant, so runs repeat.
 */
#include "RealScenes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace ovrenta::bench {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
// Caps the drawing cost of one frame. Corner motion above 12 * 1.5 = 18 pixels still gets 12
// sub-frames, with wider steps between them.
constexpr int kMaxSubframes = 12;

// Needs at least one key, with keys in frame order. Times outside the keys hold the nearest end
// pose.
Key at(const std::vector<Key>& keys, double frame) {
  if (frame <= keys.front().frame) return keys.front();
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    // The first segment ending at or after `frame` answers. When two keys share a frame, as the
    // last two of the fast pans do for n = 57 (both at 56), the earlier one gives the pose there.
    if (frame > b.frame) continue;
    const double t = b.frame == a.frame ? 0 : (frame - a.frame) / (b.frame - a.frame);
    auto mix = [t](double u, double v) { return u + (v - u) * t; };
    return {frame,         mix(a.x, b.x),         mix(a.y, b.y),         mix(a.size, b.size),
            mix(a.roll, b.roll), mix(a.tiltX, b.tiltX), mix(a.tiltY, b.tiltY)};
  }
  return keys.back();
}

// Tests time only, not position: a print panned past the frame's edge still passes and render()
// then judges its visibility. A path whose first key is late, like the third print of "entering
// while tracked" at n * 0.3, is absent until then.
bool onScreen(const Path& p, double frame) {
  return !p.keys.empty() && frame >= p.keys.front().frame && frame <= p.keys.back().frame;
}

// Picture pixels (edge convention) of a `picture`-sized print to frame pixels (edge convention).
cv::Matx33d placement(const Key& k, cv::Size picture, cv::Size frame) {
  // Focal length in pixels for a 60 degree horizontal field of view, about 554 for a frame 640
  // wide. It follows the width, so a Key gives the same view at each frame size of equal
  // proportions.
  const double f = frame.width / (2 * std::tan(30 * kDegrees));
  const cv::Matx33d kx(f, 0, frame.width / 2.0, 0, f, frame.height / 2.0, 0, 0, 1);
  const double r = k.roll * kDegrees, a = k.tiltX * kDegrees, b = k.tiltY * kDegrees;
  const cv::Matx33d rz(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
  const cv::Matx33d ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
  // Applied right to left: tiltY, then tiltX, then roll in the image plane. Another order would
  // change the poses of keys that combine them.
  const cv::Matx33d rot = rz * rx * ry;
  // The print is one unit wide; its depth makes it `size` of the frame's width head-on.
  const double z = f / (k.size * frame.width);
  // Back-projects the wanted centre to depth z, so the print's centre lands on (x, y) whatever the
  // tilt. With size 0.5 in a 640 wide frame z is 1.732; x = 0.75 is 160 pixels right of centre,
  // giving t[0] = 160 * 1.732 / 554 = 0.5, half a print's width.
  const cv::Vec3d t(z * (k.x * frame.width - kx(0, 2)) / f, z * (k.y * frame.height - kx(1, 2)) / f,
                    z);
  // Scales both axes by the width, so the picture keeps its proportions, and puts its centre at
  // the origin, about which it turns. An 800x600 picture spans -0.5 to 0.5 across and -0.375 to
  // 0.375 down.
  const double unit = 1.0 / picture.width;
  const cv::Matx33d plane(unit, 0, -0.5, 0, unit, -0.5 * picture.height * unit, 0, 0, 1);
  // The print lies in the plane z = 0, so the rotation's third column drops out and a 3x3
  // homography is enough.
  const cv::Matx33d rt(rot(0, 0), rot(0, 1), t[0], rot(1, 0), rot(1, 1), t[1], rot(2, 0),
                       rot(2, 1), t[2]);
  return kx * rt * plane;
}

// Clockwise from the top left. The far corners are at the full width and height, not one less,
// because pixel edges are meant; Truth::corners inherits this order and convention.
Quad outlineOf(cv::Size s) {
  return {cv::Point2d(0, 0), cv::Point2d(s.width, 0), cv::Point2d(s.width, s.height),
          cv::Point2d(0, s.height)};
}

// The share of the print's width covered at `frame`, and where the cover starts.
std::pair<double, double> cover(const Path& p, double frame, int frames) {
  if (p.occlusion <= 0) return {0, 0};
  // Sways between 0 and 1 with a period of about 113 frames (2 * pi * 18).
  const double slide = 0.5 + 0.5 * std::sin(frame / 18.0);
  // The start takes at most 0.3 of the uncovered width, so the band stays on the print: with
  // occlusion 0.5 it begins between 0 and 0.15 and ends by 0.65.
  if (p.occlusionFromStart) return {p.occlusion, (1 - p.occlusion) * (0.3 * slide)};
  // Slides in from the left over the first third, then sways.
  const double grow = std::clamp(frame / std::max(1.0, frames / 3.0), 0.0, 1.0);
  // In a 60 frame scene with occlusion 0.5, frame 10 is halfway through the growth, so a quarter
  // of the print is covered; from frame 20 on it is the full half.
  const double w = p.occlusion * grow;
  return {w, (1 - p.occlusion) * 0.4 * slide * grow};
}

// Draws the scene at one instant into `out` (CV_32F).
void drawInstant(const Scene& s, double frame, const std::vector<const cv::Mat*>& pictures,
                 const cv::Mat& background, const cv::Mat& occluder, cv::Mat& out) {
  // The camera pans over the background along with the first print.
  cv::Point2d pan(0, 0);
  for (const Path& p : s.paths)
    if (!p.keys.empty()) {
      const Key k = at(p.keys, std::clamp(frame, p.keys.front().frame, p.keys.back().frame));
      // The background moves 0.6 as far as the print, like something further away. A print going
      // from x = 0.5 to 0.6 in a 640 wide frame moves 64 pixels, the background 38.4.
      pan = cv::Point2d((k.x - 0.5) * s.size.width * 0.6, (k.y - 0.5) * s.size.height * 0.6);
      break;
    }
  // Enlarges the background to at least 1.6 times the frame both ways. Starting it 0.3 of a frame
  // outside leaves that margin on each side for the pan; a wider pan, as in leave/re-enter, is
  // filled by reflection.
  const double bs = std::max(1.6 * s.size.width / background.cols,
                             1.6 * s.size.height / background.rows);
  const cv::Matx33d toFrame(bs, 0, -0.3 * s.size.width + pan.x, 0, bs,
                            -0.3 * s.size.height + pan.y, 0, 0, 1);
  cv::Mat image;
  cv::warpAffine(background, image, cv::Mat(toFrame.get_minor<2, 3>(0, 0)), s.size,
                 cv::INTER_LINEAR, cv::BORDER_REFLECT);
  // OpenCV's warps put pixel centres at whole coordinates while placement() works with pixel
  // edges, so each warp is wrapped in these half-pixel shifts. Without them a print drawn at half
  // size would sit a quarter of a pixel away from its truth.
  const cv::Matx33d toCentre(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
  const cv::Matx33d fromCentre(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
  // Paths are painted in order, each with its cover, so a later print hides an earlier one where
  // they overlap.
  for (std::size_t i = 0; i < s.paths.size(); ++i) {
    const Path& p = s.paths[i];
    if (!onScreen(p, frame)) continue;
    const cv::Mat& pic = *pictures[i];
    const cv::Matx33d h = placement(at(p.keys, frame), pic.size(), s.size);
    // Minify through a copy near the size on screen, as a lens averages, instead of aliasing.
    const double seen = std::sqrt(std::abs(area(project(h, outlineOf(pic.size())))) /
                                  double(pic.cols * pic.rows));
    cv::Mat source = pic;
    cv::Matx33d up = cv::Matx33d::eye();
    if (seen < 0.7) {
      // Leaves the final warp a reduction to about 1 / 1.4 = 0.71, which linear sampling handles.
      // A print seen at 0.25 is first resized to 0.35. The floor keeps the shorter side at about 8
      // pixels or more.
      const double scale = std::max(seen * 1.4, 8.0 / std::min(pic.cols, pic.rows));
      cv::resize(pic, source, cv::Size(), scale, scale, cv::INTER_AREA);
      // Uses the sizes resize really gave, since it rounds: 512 pixels at 0.35 become 179, so the
      // factor back is 512 / 179. Using 1 / scale would shift the far edges slightly.
      up = cv::Matx33d(double(pic.cols) / source.cols, 0, 0, 0, double(pic.rows) / source.rows, 0,
                       0, 0, 1);
    }
    // The transparent border leaves pixels outside the print as they were, so the background and
    // earlier prints stay visible.
    cv::warpPerspective(source, image, cv::Mat(toCentre * h * up * fromCentre), s.size,
                        cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    const auto [width, start] = cover(p, frame, s.frames);
    if (width > 0) {
      // Something held just in front of the print, over a band of its full height (or width).
      const bool top = p.cover == Path::Cover::Top;
      // A cover that has just begun to slide in can round down to no pixels, which resize rejects;
      // two is the least.
      const int across = std::max(2, static_cast<int>((top ? pic.rows : pic.cols) * width));
      const cv::Size band = top ? cv::Size(pic.cols, across) : cv::Size(across, pic.rows);
      cv::Mat patch;
      cv::resize(occluder, patch, band, 0, 0, cv::INTER_AREA);
      // Moves the band to its start in picture pixels. It is applied before the placement, so the
      // band takes on the print's perspective.
      const cv::Matx33d shift = top ? cv::Matx33d(1, 0, 0, 0, 1, start * pic.rows, 0, 0, 1)
                                    : cv::Matx33d(1, 0, start * pic.cols, 0, 1, 0, 0, 0, 1);
      // Held still, the band stays where the print was at the start.
      const cv::Matx33d on = p.cover == Path::Cover::StillBand
                                 ? placement(p.keys.front(), pic.size(), s.size)
                                 : h;
      cv::warpPerspective(patch, image, cv::Mat(toCentre * on * shift * fromCentre), s.size,
                          cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    }
  }
  // Float output lets render() sum sub-frames without rounding or saturating.
  image.convertTo(out, CV_32F);
}

// Keeps only the first failure in `error` and returns an empty picture, so callers can read a
// whole list and test `error` once at the end.
Photo read(const std::filesystem::path& folder, const std::string& file, std::string& error) {
  Photo p{std::filesystem::path(file).stem().string(),
          cv::imread((folder / file).string(), cv::IMREAD_GRAYSCALE)};
  if (p.gray.empty() && error.empty()) error = "cannot read " + (folder / file).string();
  return p;
}

// The folder named by `variable`, else `packaged`, if it holds `probe`.
std::optional<std::filesystem::path> folderHolding(const char* variable, const char* packaged,
                                                   const char* probe) {
  // The environment's folder is tried first, but one without the probe file falls through to the
  // packaged folder. Only the probe is checked here; other missing files show up when they are
  // read.
  std::vector<std::filesystem::path> tries;
  if (const char* env = std::getenv(variable)) tries.emplace_back(env);
  tries.emplace_back(packaged);
  for (const auto& t : tries)
    if (std::filesystem::exists(t / probe)) return t;
  return std::nullopt;
}

// A 3:1 strip: a band across the middle of a wide photo.
Photo middleBand(const std::filesystem::path& folder, const std::string& file, std::string name,
                 std::string& error) {
  Photo strip = read(folder, file, error);
  if (!strip.gray.empty()) {
    // The photo must be at least a third as high as it is wide, or the band would not fit. The
    // clone gives the strip its own pixels, so the full photo can be freed.
    const int h = strip.gray.cols / 3;
    strip.gray = strip.gray(cv::Rect(0, (strip.gray.rows - h) / 2, strip.gray.cols, h)).clone();
    strip.name = std::move(name);
  }
  return strip;
}

}  // namespace

std::optional<std::filesystem::path> photoFolder() {
  return folderHolding("OVRENTA_BENCH_PHOTOS", "/usr/share/doc/opencv-doc/examples/data",
                       "baboon.jpg");
}

// `error` must be empty on entry, because any text in it counts as a failure. realScenes() uses
// target positions, so reordering this list changes which photo each scene shows.
std::optional<PhotoSet> loadPhotos(const std::filesystem::path& folder, std::string& error) {
  PhotoSet set;
  for (const char* f : {"baboon.jpg", "butterfly.jpg", "fruits.jpg", "home.jpg",
                        "starry_night.jpg", "graf1.png", "leuvenA.jpg", "building.jpg",
                        "messi5.jpg", "squirrel_cls.jpg", "ela_original.jpg"})
    set.targets.push_back(read(folder, f, error));
  // Must stay twelfth: the 3:1 scenes ask for target 11.
  set.targets.push_back(middleBand(folder, "aloeL.jpg", "aloe_strip", error));
  for (const char* f : {"stuff.jpg", "basketball1.png", "rubberwhale1.png", "box_in_scene.png",
                        "left.jpg", "Blender_Suzanne1.jpg", "aero1.jpg", "text_defocus.jpg"})
    set.backgrounds.push_back(read(folder, f, error));
  for (const char* f :
       {"left01.jpg", "left03.jpg", "left05.jpg", "left07.jpg", "left09.jpg", "left12.jpg",
        "chicky_512.png", "pic1.png", "pic2.png", "pic3.png", "pic4.png", "pic5.png", "pic6.png",
        "cards.png", "sudoku.png", "detect_blob.png", "digits.png", "notes.png", "imageTextN.png",
        "ellipses.jpg", "text_motion.jpg", "pca_test1.jpg", "HappyFish.jpg", "board.jpg",
        "blox.jpg", "orange.jpg", "ml.png", "opencv-logo.png", "LinuxLogo.jpg", "smarties.png"})
    set.others.push_back(read(folder, f, error));
  set.occluder = read(folder, "apple.jpg", error);
  if (!error.empty()) return std::nullopt;
  return set;
}

std::optional<std::filesystem::path> heldOutFolder() {
  return folderHolding("OVRENTA_BENCH_HELD_OUT", "/usr/lib/python3/dist-packages/skimage/data",
                       "astronaut.png");
}

bool useHeldOutTargets(PhotoSet& photos, const std::filesystem::path& folder, std::string& error) {
  // Filled apart and moved in only once everything has been read, so a failure leaves `photos` as
  // it was.
  std::vector<Photo> targets;
  for (const char* f : {"astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "camera.png",
                        "page.png", "coins.png", "ihc.png", "hubble_deep_field.jpg", "retina.jpg",
                        "brick.png"})
    targets.push_back(read(folder, f, error));
  // Its stereo twin is not a target.
  targets.push_back(middleBand(folder, "motorcycle_right.png", "motorcycle_strip", error));
  if (!error.empty()) return false;
  photos.targets = std::move(targets);
  return true;
}

RenderedScene render(const Scene& s, const std::vector<Photo>& targets,
                     const std::vector<Photo>& backgrounds, const Photo& occluder) {
  RenderedScene out;
  std::vector<const cv::Mat*> pictures;
  // Points into the scene and the photo list without copying; both must stay in place for the
  // whole call. A negative target means the scene's own look-alike.
  for (const Path& p : s.paths) pictures.push_back(p.target < 0 ? &s.lookalike : &targets[p.target].gray);
  const cv::Mat& background = backgrounds[s.background % backgrounds.size()].gray;
  // The same scene name and frame width give the same noise on each run with the same standard
  // library.
  cv::RNG rng(static_cast<std::uint64_t>(std::hash<std::string>{}(s.name) ^ s.size.width));
  for (int f = 0; f < s.frames; ++f) {
    // Paths outside their time keep the default Truth, neither visible nor whole, so indices still
    // match s.paths.
    std::vector<Truth> truth(s.paths.size());
    double motion = 0;
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
      const Path& p = s.paths[i];
      if (!onScreen(p, f)) continue;
      const cv::Size pic = pictures[i]->size();
      Truth& t = truth[i];
      t.corners = project(placement(at(p.keys, f), pic, s.size), outlineOf(pic));
      // Poses as the shutter opens and closes. The largest corner travel over all prints sets the
      // sub-frame count for the whole image; the truth itself is the pose at mid-exposure.
      const Quad before = project(placement(at(p.keys, f - s.exposure / 2), pic, s.size), outlineOf(pic));
      const Quad after = project(placement(at(p.keys, f + s.exposure / 2), pic, s.size), outlineOf(pic));
      for (int c = 0; c < 4; ++c) motion = std::max(motion, cv::norm(after[c] - before[c]));
      const cv::Rect frame(0, 0, s.size.width, s.size.height);
      t.whole = true;
      t.visible = false;
      for (const auto& c : t.corners) {
        t.whole = t.whole && c.x >= 1 && c.y >= 1 && c.x <= s.size.width - 1 &&
                  c.y <= s.size.height - 1;
      }
      std::vector<cv::Point2f> poly;
      for (const auto& c : t.corners) poly.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
      t.visible = (cv::boundingRect(poly) & frame).area() > 0;
      t.share = std::abs(area(t.corners)) / frame.area();
    }
    // Exposure blur: the sub-frames the shutter saw, averaged; enough of them that no step
    // between two is over about a pixel and a half.
    const int subframes = std::clamp(static_cast<int>(std::ceil(motion / 1.5)), 1, kMaxSubframes);
    cv::Mat sum = cv::Mat::zeros(s.size, CV_32F), one;
    for (int k = 0; k < subframes; ++k) {
      // Spaces the instants evenly and centres them on f, so the blur is balanced about the true
      // corners. With exposure 0.5 and 4 sub-frames they are f - 0.1875, f - 0.0625, f + 0.0625
      // and f + 0.1875.
      const double t = subframes == 1 ? f : f + s.exposure * ((k + 0.5) / subframes - 0.5);
      drawInstant(s, t, pictures, background, occluder.gray, one);
      sum += one;
    }
    sum /= subframes;
    if (s.lighting > 0) {
      // Light that dims and brightens, falling off across the frame.
      const double gain = 1.0 + 0.4 * s.lighting * std::sin(2 * std::numbers::pi * f / 45.0);
      // Its period of 31 frames differs from the gain's 45, so brightness and contrast drift in
      // and out of step. At full lighting the offset swings by 30 grey levels either way and the
      // gain between 0.6 and 1.4.
      const double offset = 30.0 * s.lighting * std::sin(2 * std::numbers::pi * f / 31.0);
      cv::Mat ramp(s.size, CV_32F);
      for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x)
          ramp.at<float>(y, x) =
              static_cast<float>(gain * (1.0 - 0.35 * s.lighting * x / ramp.cols));
      sum = sum.mul(ramp) + offset;
    }
    // Added after the lighting, so dimming the scene does not dim the noise.
    if (s.noise > 0) {
      cv::Mat noise(s.size, CV_32F);
      rng.fill(noise, cv::RNG::NORMAL, 0, s.noise);
      sum += noise;
    }
    // Declared inside the loop because `frames` stores a Mat that shares its pixels. A single Mat
    // kept across frames would be written over by the next conversion.
    cv::Mat gray;
    // The first clipping to 0..255, after light and noise have both been applied in float.
    sum.convertTo(gray, CV_8U);
    if (s.jpegQuality > 0) {
      std::vector<std::uint8_t> jpeg;
      cv::imencode(".jpg", gray, jpeg, {cv::IMWRITE_JPEG_QUALITY, s.jpegQuality});
      gray = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
    }
    out.frames.push_back(gray);
    out.truth.push_back(std::move(truth));
  }
  return out;
}

std::vector<Scene> realScenes(cv::Size size, int n, const PhotoSet& photos, int shift) {
  std::vector<Scene> out;
  int background = shift;
  // Returns a reference into `out`, valid only until the next add() may reallocate it, so scenes
  // are adjusted straight after being added. The background number just counts up; render() wraps
  // it round the list.
  auto add = [&](std::string name, std::string kind, std::vector<Path> paths) -> Scene& {
    Scene s;
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.size = size;
    s.frames = n;
    s.background = background++;
    s.paths = std::move(paths);
    out.push_back(std::move(s));
    return out.back();
  };
  // The width share at which print `t` fills `share` of the frame's width or height, whichever
  // it meets first.
  auto fill = [&](int t, double share) {
    // A square print in a 640x480 frame meets the height first: share 0.9 becomes 0.9 * 0.75 =
    // 0.675 of the width, 432 pixels, which is 90% of the height. Prints at least as wide as 4:3
    // keep the share unchanged.
    const cv::Mat& p = photos.targets[t].gray;
    return share * std::min(1.0, double(size.height) * p.cols / (double(size.width) * p.rows));
  };
  // Scale: from a tenth of the frame to nine tenths and back.
  add("scale 10-90% a", "scale 10-90%",
      {{0, {{0, 0.5, 0.5, fill(0, 0.1)}, {n * 0.5, 0.5, 0.5, fill(0, 0.9)},
            {n - 1.0, 0.5, 0.5, fill(0, 0.1)}}}});
  add("scale 10-90% b", "scale 10-90%",
      {{6, {{0, 0.5, 0.5, fill(6, 0.88)}, {n - 1.0, 0.5, 0.5, fill(6, 0.12), 20, 15}}}});
  // After the keys come the covered share and whether it is there from the first frame. Within a
  // key the order is frame, x, y, size, roll, tiltX, tiltY.
  add("occlusion 50% slides in", "50% occlusion",
      {{1, {{0, 0.45, 0.5, 0.5}, {n - 1.0, 0.55, 0.5, 0.45, 10, 10, 10}}, 0.5}});
  add("occlusion 50% from start", "50% occlusion",
      {{3, {{0, 0.55, 0.5, 0.45, -10}, {n - 1.0, 0.45, 0.5, 0.5, 5, -10, 15}}, 0.5, true}});
  add("3:1 strip 30% wide", "3:1 targets",
      {{11, {{0, 0.45, 0.5, 0.3, -5}, {n - 1.0, 0.55, 0.55, 0.32, 10, 15, 10}}}});
  add("3:1 strip 55% wide", "3:1 targets",
      {{11, {{0, 0.5, 0.45, 0.55, 0, 20}, {n - 1.0, 0.5, 0.55, 0.5, -8, 0, 20}}}});
  add("3 targets", "3-4 targets at once",
      {{0, {{0, 0.25, 0.35, 0.26}, {n - 1.0, 0.3, 0.4, 0.26, 10}}},
       {4, {{0, 0.72, 0.35, 0.28}, {n - 1.0, 0.75, 0.38, 0.27, -5, 10}}},
       {7, {{0, 0.5, 0.75, 0.3}, {n - 1.0, 0.47, 0.72, 0.3, 0, 0, 15}}}});
  add("4 targets", "3-4 targets at once",
      {{2, {{0, 0.27, 0.28, 0.24}, {n - 1.0, 0.25, 0.3, 0.24}}},
       {5, {{0, 0.73, 0.28, 0.24}, {n - 1.0, 0.71, 0.3, 0.25, 8}}},
       {8, {{0, 0.27, 0.73, 0.24}, {n - 1.0, 0.29, 0.7, 0.24, -6}}},
       {9, {{0, 0.73, 0.73, 0.24}, {n - 1.0, 0.75, 0.71, 0.23, 0, 12}}}});
  {
    // Panned off at about two thirds of the frame a second and back.
    const double m = 2.0 * n;
    Scene& s = add("leave/re-enter", "leave/re-enter",
                   {{10, {{0, 0.5, 0.5, 0.45},
                          {m * 0.2, 0.5, 0.5, 0.45},
                          {m * 0.45, 1.35, 0.5, 0.45},
                          {m * 0.6, 1.35, 0.5, 0.45},
                          {m * 0.85, 0.5, 0.5, 0.45},
                          {m - 1, 0.5, 0.5, 0.45}}}});
    // The keys above run to m - 1, so the length has to be doubled with them. At x = 1.35 the
    // print's left edge is near 1.125, fully out of view.
    s.frames = static_cast<int>(m);
  }
  add("tilt 60", "60 degree tilt",
      {{4, {{0, 0.5, 0.5, 0.5}, {n * 0.5, 0.5, 0.5, 0.5, 0, 60}, {n - 1.0, 0.5, 0.5, 0.5, 0, 0, -60}}}});
  {
    std::vector<Key> keys;
    // Swings between 0.32 and 0.68 every 8 frames: at 640 wide that is 230 pixels, about 29 a
    // frame.
    for (int f = 0; f < n; f += 8) keys.push_back({double(f), (f / 8) % 2 ? 0.68 : 0.32, 0.5, 0.4});
    keys.push_back({n - 1.0, 0.5, 0.5, 0.4});
    Scene& s = add("fast pans + blur", "fast pans with blur", {{0, keys}});
    // Between keys the smear is about 23 pixels at 640 wide, past the 18 that 12 sub-frames cover
    // at full fineness, so the steps are nearly 2 pixels.
    s.exposure = 0.8;
  }
  {
    Scene& s = add("lighting", "lighting",
                   {{7, {{0, 0.45, 0.5, 0.5}, {n - 1.0, 0.55, 0.5, 0.45, -15, 0, 15}}}});
    s.lighting = 1.0;
  }
  {
    Scene& s = add("JPEG + noise", "JPEG noise",
                   {{8, {{0, 0.45, 0.5, 0.5}, {n - 1.0, 0.55, 0.5, 0.45, 15, 10, 0}}}});
    s.noise = 7;
    s.jpegQuality = 35;
  }
  {
    // Two prints followed, a third slides in from the right.
    Scene& s = add("entering while tracked", "entering",
                   {{1, {{0, 0.28, 0.32, 0.3}, {n - 1.0, 0.3, 0.3, 0.3}}},
                    {6, {{0, 0.28, 0.74, 0.3}, {n - 1.0, 0.3, 0.72, 0.3, 5}}},
                    {5, {{n * 0.3, 1.2, 0.5, 0.32}, {n * 0.55, 0.72, 0.5, 0.32}, {n - 1.0, 0.7, 0.52, 0.32}}}});
    s.frames = n;
  }
  {
    Scene& s = add("still", "still", {{2, {{0, 0.5, 0.5, 0.45, 5, 10, 5}, {n - 1.0, 0.5, 0.5, 0.45, 5, 10, 5}}}});
    // Both keys hold the same pose, which also stops the background pan, so noise and its
    // compression are what differs between frames.
    s.still = true;
  }
  // Crops of database photos that are not the print: any report is a wrong one. Each is under
  // half of its photo: a larger part is what the photo shows with the rest covered, which the
  // tracker is to find.
  const auto crop = [&](int c) {
    const cv::Mat& whole = photos.targets[c == 0 ? 4 : 7].gray;
    // Three fifths of each side is 36% of the photo; the other crop, two fifths of the width at
    // full height, is 40%.
    const cv::Rect part = c == 0 ? cv::Rect(whole.cols / 5, whole.rows / 5, whole.cols * 3 / 5,
                                            whole.rows * 3 / 5)
                                 : cv::Rect(0, 0, whole.cols * 2 / 5, whole.rows);
    return whole(part).clone();
  };
  for (int c = 0; c < 2; ++c) {
    Scene& s = add(c == 0 ? "look-alike: centre crop" : "look-alike: left 40%", "look-alike",
                   {{-1, {{0, 0.48, 0.5, 0.45}, {n - 1.0, 0.52, 0.5, 0.42, 8, 10, 5}}}});
    s.lookalike = crop(c);
  }
  {
    // Added after the others, which keep their backgrounds.
    // The print moves under a cover held still where it was at the start.
    Path still{5, {{0, 0.4, 0.5, 0.5}, {n - 1.0, 0.6, 0.52, 0.48, 8, 10, -10}}, 0.5, true};
    // The print's centre moves right by 0.2 of the frame beneath the band, 128 pixels at 640 wide,
    // so the part left showing changes.
    still.cover = Path::Cover::StillBand;
    add("occlusion 50% held still", "50% occlusion", {still});
    // Its top half covered.
    Path top{8, {{0, 0.55, 0.5, 0.5, 5}, {n - 1.0, 0.45, 0.5, 0.45, -5, 10, 10}}, 0.5, true};
    top.cover = Path::Cover::Top;
    add("occlusion 50% top half", "50% occlusion", {top});
  }
  // The same crops shown small: where the whole photo would lie is inside the frame, so only
  // how much of it shows tells the crop from the photo with the rest covered.
  for (int c = 0; c < 2; ++c) {
    // Chosen so the whole photo would be 0.4 of the frame wide in both cases: 0.24 / (3/5) and
    // 0.16 / (2/5).
    const double shown = c == 0 ? 0.24 : 0.16;  // the crop's width, a share of the frame's
    Scene& s =
        add(c == 0 ? "look-alike: centre crop small" : "look-alike: left 40% small", "look-alike",
            {{-1, {{0, 0.45, 0.5, shown}, {n - 1.0, 0.55, 0.48, shown * 0.95, -8, 10, 5}}}});
    s.lookalike = crop(c);
  }
  return out;
}

std::vector<Photo> fillerPhotos(const PhotoSet& photos, int count) {
  std::vector<Photo> out;
  // A fixed seed repeats the same set on each run. Adding or removing a draw in the loop changes
  // the pictures that follow.
  cv::RNG rng(4242);
  for (int i = 0; i < count; ++i) {
    const Photo& from = photos.others[i % photos.others.size()];
    // uniform() excludes its upper bound, hence the + 1: a side can be anything from two fifths to
    // the whole. The corner is then drawn so that the crop fits, with 0 the only choice for a
    // full-size side.
    const int w = rng.uniform(from.gray.cols * 2 / 5, from.gray.cols + 1);
    const int h = rng.uniform(from.gray.rows * 2 / 5, from.gray.rows + 1);
    const cv::Rect r(rng.uniform(0, from.gray.cols - w + 1), rng.uniform(0, from.gray.rows - h + 1),
                     w, h);
    cv::Mat m = from.gray(r).clone();
    const int turn = rng.uniform(0, 4);
    // 0 to 2 are OpenCV's rotate codes for 90 degrees clockwise, 180, and 90 anticlockwise; 3
    // leaves the crop unturned. With the flip this gives eight orientations.
    if (turn < 3) cv::rotate(m, m, turn);
    if (rng.uniform(0, 2)) cv::flip(m, m, 1);
    out.push_back({"filler" + std::to_string(i), m});
  }
  return out;
}

}  // namespace ovrenta::bench
