/*
 * Renders test frames with known answers: read() crops a drifting background, warps each visible
 * target picture into it, then adds occlusion, blur, lighting and noise. A path's keyframes give a
 * placement, which becomes a rotation and translation, and from these come both the drawn pixels
 * and the recorded truth, so the two agree. The frame counter, noise generator and last target
 * centres carry over between reads, so frames must be read in order. SyntheticScene::demo() builds
 * a ready scene from a target database.
 */
#include "platform/tracking/SyntheticCamera.h"

#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/Geometry.h"

namespace ovrenta {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

// Wraps the pixels without copying, so the image must outlive the result, and nothing may write
// through it because the const is cast away.
cv::Mat asMat(const GrayImage& image) {
  return cv::Mat(image.height, image.width, CV_8UC1,
                 const_cast<std::uint8_t*>(image.pixels.data()));
}

// A background that feature detectors find busy but that holds nothing like a target.
cv::Mat makeBackground(int width, int height, unsigned seed) {
  // Coarse noise, one value per 8 pixels, is enlarged to soft blotches; ellipses then add edges
  // and corners, about one per 5000 pixels. A 960x720 background gets 138 of them, roughly a third
  // filled.
  cv::RNG rng(seed * 7919u + 17u);
  cv::Mat noise(height / 8 + 1, width / 8 + 1, CV_8UC1);
  rng.fill(noise, cv::RNG::UNIFORM, 40, 200);
  cv::Mat bg;
  cv::resize(noise, bg, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
  for (int i = 0; i < width * height / 5000; ++i) {
    const cv::Point c(rng.uniform(0, width), rng.uniform(0, height));
    cv::ellipse(bg, c, cv::Size(rng.uniform(8, 60), rng.uniform(8, 60)), rng.uniform(0, 180), 0,
                360, cv::Scalar(rng.uniform(0, 256)), rng.uniform(0, 3) == 0 ? -1 : 2, cv::LINE_AA);
  }
  cv::GaussianBlur(bg, bg, cv::Size(0, 0), 1.0);
  return bg;
}

SyntheticPlacement interpolate(const SyntheticPlacement& a, const SyntheticPlacement& b,
                               int frame) {
  // Two keys on the same frame give the first one, avoiding a division by zero. Angles mix as
  // plain numbers, so a roll from 350 to 10 turns back through 180 and not on through 360.
  const double t = b.frame == a.frame ? 0.0 : double(frame - a.frame) / (b.frame - a.frame);
  auto mix = [t](double u, double v) { return u + (v - u) * t; };
  return {frame,
          mix(a.x, b.x),
          mix(a.y, b.y),
          mix(a.size, b.size),
          mix(a.roll, b.roll),
          mix(a.tiltX, b.tiltX),
          mix(a.tiltY, b.tiltY)};
}

cv::Matx33d rotation(const SyntheticPlacement& p) {
  const double r = p.roll * kDegrees, a = p.tiltX * kDegrees, b = p.tiltY * kDegrees;
  const cv::Matx33d rz(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
  const cv::Matx33d ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
  // Applied right to left: tiltY, then tiltX, then roll in the picture plane. A positive tiltX
  // gives the top edge, where y is negative, a smaller z and so brings it nearer.
  return rz * rx * ry;
}

}  // namespace

struct SyntheticCamera::Impl {
  SyntheticScene scene;
  CameraIntrinsics k;
  cv::Mat background;
  std::vector<SyntheticTruth> truth;
  // Centre of each path's target when last drawn, with -1 meaning none; read() derives motion blur
  // from the change.
  std::vector<cv::Point2d> lastCentres;
  cv::RNG rng;
  std::int64_t next = 0;
  cv::Mat occluder;

  // Target plane to camera, for path `p` at `frame`; nullopt when out of sight.
  std::optional<std::pair<cv::Matx33d, cv::Vec3d>> placeAt(const SyntheticPath& path, int frame,
                                                           const TargetImage& target) const {
    // Keys must be in ascending frame order, as the first and last bound the time in sight. A path
    // with one key shows its target for that single frame.
    if (path.keys.empty() || frame < path.keys.front().frame || frame > path.keys.back().frame)
      return std::nullopt;
    SyntheticPlacement p = path.keys.front();
    for (std::size_t i = 0; i + 1 < path.keys.size(); ++i)
      if (frame >= path.keys[i].frame && frame <= path.keys[i + 1].frame) {
        p = interpolate(path.keys[i], path.keys[i + 1], frame);
        break;
      }
    // Inverts the pinhole projection: at depth z the target's height covers fy * height / z
    // pixels. With fy 600, a height of 50 units and size 0.5 of a 480-pixel frame, z is 600 * 50 /
    // 240 = 125. The size must be above zero. The offsets then send the centre back along its
    // viewing ray to that depth.
    const double z = k.fy * target.height / (p.size * scene.height);
    const cv::Vec3d t(z * (p.x * scene.width - k.cx) / k.fx, z * (p.y * scene.height - k.cy) / k.fy,
                      z);
    return std::pair{rotation(p), t};
  }
};

SyntheticCamera::SyntheticCamera(SyntheticScene scene) : impl_(std::make_unique<Impl>()) {
  impl_->scene = std::move(scene);
  const auto& s = impl_->scene;
  impl_->k = CameraIntrinsics::fromHorizontalFov(s.width, s.height);
  // Half as large again as the frame, which leaves a quarter of a frame on each side for the drift
  // in read().
  impl_->background = makeBackground(s.width * 3 / 2, s.height * 3 / 2, s.seed);
  impl_->rng = cv::RNG(s.seed);
  impl_->occluder = makeBackground(256, 256, s.seed + 101);
  impl_->truth.resize(s.paths.size());
  impl_->lastCentres.assign(s.paths.size(), cv::Point2d(-1, -1));
}

SyntheticCamera::~SyntheticCamera() = default;

const std::vector<SyntheticTruth>& SyntheticCamera::truth() const {
  return impl_->truth;
}
const SyntheticScene& SyntheticCamera::scene() const {
  return impl_->scene;
}
CameraIntrinsics SyntheticCamera::intrinsics() const {
  return impl_->k;
}

Result<bool> SyntheticCamera::read(CameraFrame& frame) {
  Impl& m = *impl_;
  const SyntheticScene& s = m.scene;
  if (m.next >= s.frames) {
    // The test on frames keeps an empty looping scene from going round with nothing to show.
    if (!s.loop || s.frames <= 0) return false;
    m.next = 0;
  }
  const int f = static_cast<int>(m.next);
  try {
    const cv::Matx33d kx(m.k.fx, 0, m.k.cx, 0, m.k.fy, m.k.cy, 0, 0, 1);
    // The camera drifts over the background as it moves relative to the first target.
    cv::Point2d drift(0, 0);
    if (!s.paths.empty() && !s.paths[0].keys.empty()) {
      const auto& key = s.paths[0].keys;
      SyntheticPlacement p = key.front();
      for (std::size_t i = 0; i + 1 < key.size(); ++i)
        if (f >= key[i].frame && f <= key[i + 1].frame) p = interpolate(key[i], key[i + 1], f);
      // Before the first key and after the last the nearest key holds, so the background does not
      // jump when the target goes out of sight.
      if (f > key.back().frame) p = key.back();
      drift = cv::Point2d((p.x - 0.5) * s.width * 0.4, (p.y - 0.5) * s.height * 0.4);
    }
    // A target at x 0.6 in a 640-wide frame shifts the window by 25.6 pixels from its rest at 160.
    // Centres from 0 to 1 keep it inside the background; beyond that the crop shrinks and is
    // stretched back below. The clone keeps the drawing off the stored background.
    cv::Mat image =
        m.background(cv::Rect(static_cast<int>(s.width / 4 + drift.x),
                              static_cast<int>(s.height / 4 + drift.y), s.width, s.height) &
                     cv::Rect(0, 0, m.background.cols, m.background.rows))
            .clone();
    if (image.cols != s.width || image.rows != s.height)
      cv::resize(image, image, cv::Size(s.width, s.height));

    double motion = 0;
    cv::Point2d motionDirection(1, 0);
    std::optional<cv::Rect> firstVisible;
    for (std::size_t i = 0; i < s.paths.size(); ++i) {
      const SyntheticPath& path = s.paths[i];
      const TargetImage& target = s.targets.at(path.target);
      SyntheticTruth& truth = m.truth[i];
      truth.target = path.target;
      truth.name = target.name;
      const auto placed = m.placeAt(path, f, target);
      // Cleared before the early exits, which leave corners and pose as they were; those count
      // only while visible is true.
      truth.visible = false;
      if (!placed) {
        m.lastCentres[i] = cv::Point2d(-1, -1);
        continue;
      }
      const auto& [r, t] = *placed;
      // Picture pixel (centre convention, extents -0.5 .. size - 0.5) to target plane units.
      const double sw = target.image.width, sh = target.image.height;
      // Maps picture pixels to units centred on the target. For 100 pixels over 50 units, the left
      // edge at -0.5 gives -0.25 - 24.75 = -25 and the right edge at 99.5 gives 25.
      const cv::Matx33d plane(target.width / sw, 0, target.width * (0.5 / sw - 0.5), 0,
                              target.height / sh, target.height * (0.5 / sh - 0.5), 0, 0, 1);
      // Points of the target have z = 0, so the rotation's third column drops out and the
      // translation takes its place.
      const cv::Matx33d rt(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
      const cv::Matx33d toFrameEdge = kx * rt * plane;  // frame coordinates, corner at (0, 0)
      const Quad outline = {cv::Point2d(-0.5, -0.5), cv::Point2d(sw - 0.5, -0.5),
                            cv::Point2d(sw - 0.5, sh - 0.5), cv::Point2d(-0.5, sh - 0.5)};
      const Quad corners = project(toFrameEdge, outline);
      bool inFront = true;
      for (const auto& c : outline) {
        const cv::Vec3d v = rt * plane * cv::Vec3d(c.x, c.y, 1);
        inFront = inFront && v[2] > 0;
      }
      // A corner at or behind the camera plane would project to a meaningless place, so the target
      // is not drawn.
      if (!inFront) continue;
      for (int c = 0; c < 4; ++c) truth.corners[c] = {corners[c].x, corners[c].y};
      truth.pose.position = {t[0], t[1], t[2]};
      truth.pose.rotation = toQuaternion(r);

      // Draw from a copy of the picture scaled near its size on screen, so minifying does not
      // alias the way a real lens never would.
      const double onScreen = std::sqrt(std::abs(area(corners)) / (sw * sh));
      cv::Mat source = asMat(target.image);
      cv::Matx33d fromSource = cv::Matx33d::eye();
      if (onScreen < 0.7) {
        // The copy stays 1.4 times larger than its screen size to keep detail for the warp, and
        // its short side about 8 pixels or more. A scale of 0.5 on screen thus makes 400 pixels
        // into 280.
        const double scale = std::max(onScreen * 1.4, 8.0 / std::min(sw, sh));
        const cv::Size size(std::max(2, static_cast<int>(std::lround(sw * scale))),
                            std::max(2, static_cast<int>(std::lround(sh * scale))));
        cv::Mat small;
        cv::resize(source, small, size, 0, 0, cv::INTER_AREA);
        source = small;
        const double ax = sw / size.width, ay = sh / size.height;
        // Takes pixel centres of the small copy back to the full picture, using the rounded size.
        // With ax = 400 / 280, pixel 0 lands at about 0.21, while the edge at -0.5 stays at -0.5.
        fromSource = cv::Matx33d(ax, 0, 0.5 * ax - 0.5, 0, ay, 0.5 * ay - 0.5, 0, 0, 1);
      }
      // OpenCV puts pixel centres at whole numbers, half a pixel off the corner-based frame
      // coordinates used for the truth.
      const cv::Matx33d toCentre(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
      // The transparent border leaves frame pixels outside the target untouched, so later paths
      // are painted over earlier ones.
      cv::warpPerspective(source, image, cv::Mat(toCentre * toFrameEdge * fromSource), image.size(),
                          cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
      truth.visible = true;

      cv::Point2d centre(0, 0);
      for (const auto& c : corners) centre += 0.25 * c;
      // Only the first path drives motion blur, which then applies to the whole frame as if the
      // camera had moved.
      if (m.lastCentres[i].x >= 0 && i == 0) {
        const cv::Point2d d = centre - m.lastCentres[i];
        motion = std::hypot(d.x, d.y);
        if (motion > 0) motionDirection = d * (1.0 / motion);
      }
      m.lastCentres[i] = centre;
      if (!firstVisible) {
        std::vector<cv::Point2f> pts;
        for (const auto& c : corners)
          pts.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
        firstVisible = cv::boundingRect(pts);
      }
    }

    const SyntheticEffects& e = s.effects;
    if (e.occlusion > 0 && firstVisible) {
      // A hand or an object over part of the print, sliding slowly across it.
      const cv::Rect box = *firstVisible;
      const int w = std::max(1, static_cast<int>(box.width * e.occlusion));
      const int h = std::max(1, static_cast<int>(box.height * e.occlusion));
      // Swings between 0 and 1 about every 157 frames. With a box 200 wide and occlusion 0.3, a
      // strip 60 wide slides over the remaining 140 pixels.
      const double phase = 0.5 + 0.5 * std::sin(f / 25.0);
      const cv::Rect cover =
          (e.occlusionAcross ? cv::Rect(box.x, box.y + (box.height - h) / 2, box.width, h)
                             : cv::Rect(box.x + static_cast<int>((box.width - w) * phase), box.y, w,
                                        box.height)) &
          cv::Rect(0, 0, s.width, s.height);
      // The cover was clipped to the frame because taking a region outside the image throws;
      // nothing is left when the target lies beyond the edge.
      if (cover.area() > 0) {
        cv::Mat patch;
        cv::resize(m.occluder, patch, cover.size());
        patch.copyTo(image(cover));
      }
    }
    cv::Mat work;
    // The effects work in floating point, so values are rounded and clipped once, at the end.
    // Noise comes last because a sensor adds it after the optics, and blurring would smooth it
    // away.
    image.convertTo(work, CV_32F);
    if (e.motionBlur > 0 && motion * e.motionBlur >= 1.0) {
      // The odd length gives the kernel a middle pixel: 20 pixels of motion at a share of 0.3 make
      // 6, raised to 7. The cap of 41 bounds the filter's cost.
      const int length = std::min(41, static_cast<int>(motion * e.motionBlur) | 1);
      cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
      const cv::Point2d c(length / 2, length / 2);
      cv::line(kernel, c - motionDirection * (length / 2.0), c + motionDirection * (length / 2.0),
               cv::Scalar(1), 1, cv::LINE_AA);
      // Weights that sum to one keep the brightness unchanged.
      kernel /= cv::sum(kernel)[0];
      cv::filter2D(work, work, -1, kernel);
    }
    if (e.blur > 0) cv::GaussianBlur(work, work, cv::Size(0, 0), e.blur);
    if (e.lighting > 0) {
      // At lighting 0.3 the gain swings between 0.865 and 1.135 and the offset by 10.5 grey levels
      // either way. The unequal periods of 90 and 61 frames keep contrast and brightness from
      // moving in step.
      const double gain = 1.0 + 0.45 * e.lighting * std::sin(2 * std::numbers::pi * f / 90.0);
      const double offset = 35.0 * e.lighting * std::sin(2 * std::numbers::pi * f / 61.0);
      work = work * gain + offset;
    }
    if (e.noise > 0) {
      cv::Mat noise(work.size(), CV_32F);
      m.rng.fill(noise, cv::RNG::NORMAL, 0, e.noise);
      work += noise;
    }
    cv::Mat gray;
    // Rounds and saturates to 0..255, so strong light clips as white.
    work.convertTo(gray, CV_8U);
    frame.gray.width = gray.cols;
    frame.gray.height = gray.rows;
    // A freshly allocated matrix has no gaps between rows, so the whole range can be copied at
    // once.
    frame.gray.pixels.assign(gray.datastart, gray.dataend);
    cv::Mat rgb;
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    frame.rgb.assign(rgb.datastart, rgb.dataend);
    frame.intrinsics = m.k;
    // The counter advances only after success, so a failed read is tried again on the same frame;
    // in a looping scene the index starts again at 0.
    frame.index = m.next++;
    return true;
  } catch (const cv::Exception& ex) {
    return fail(std::string("synthetic camera: ") + ex.what());
  }
}

SyntheticScene SyntheticScene::demo(const TargetDatabase& database, int width, int height) {
  SyntheticScene scene;
  scene.width = width;
  scene.height = height;
  scene.loop = true;
  // In field order: noise, blur, motion blur, lighting, occlusion.
  scene.effects = {1.5, 0.0, 0.3, 0.3, 0.0};
  const auto& content = database.content();
  const int each = 300;
  int start = 0;
  if (content) {
    for (std::size_t i = 0; i < content->targets.size() && i < 8; ++i) {
      const TargetData& t = content->targets[i];
      TargetImage image{t.name, {t.reference.cols, t.reference.rows, {}}, t.width, t.height};
      // Asking for mat() decodes a packed reference here. Copying from datastart to dataend relies
      // on rows without gaps, as that decoding produces.
      image.image.pixels.assign(t.reference.mat().datastart, t.reference.mat().dataend);
      scene.targets.push_back(std::move(image));
      // Head-on at first, where a print is found most readily; then the camera leans over it
      // to 40 degrees, the print's top edge away as on a table seen from in front, and swings
      // slowly round it, as a person looks at a model from aside.
      SyntheticPath path{static_cast<int>(i), {}};
      path.keys = {{start, 0.5, 0.5, 0.55, 0, 0, 0}, {start + 20, 0.5, 0.52, 0.55, 0, 5, 0}};
      constexpr double kLean = -40, kSwing = 35;
      for (int k = 60; k <= 240; k += 15) {
        const double swing = kSwing * std::sin(2 * std::numbers::pi * (k - 60) / 180.0);
        const double a = swing * kDegrees;
        // Roll and tilt together keep the lean at about 40 degrees while its direction turns. At k
        // = 60 the swing is 0 and the tilts are -40 and 0; at k = 105 it peaks at 35, giving about
        // -32.8 and 22.9.
        path.keys.push_back(
            {start + k, 0.5, 0.58, 0.55, swing, kLean * std::cos(a), -kLean * std::sin(a)});
      }
      // The path ends 30 frames before the next target's begins, leaving a gap with the background
      // alone.
      path.keys.push_back({start + each - 30, 0.5, 0.5, 0.55, 0, 0, 0});
      scene.paths.push_back(std::move(path));
      start += each;
    }
  }
  // Without targets one frame remains, so the looping scene still delivers the background instead
  // of ending at once.
  scene.frames = std::max(start, 1);
  return scene;
}

}  // namespace ovrenta
