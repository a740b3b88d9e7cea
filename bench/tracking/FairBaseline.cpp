/*
 * Finds known pictures in video frames and returns each one's outline in frame pixels, by two
 * methods. FairBaseline::process first carries followed targets on by optical flow, then, when a
 * search is due, runs detect on the same frame. The point pairs in followed_ link the two: a
 * reference point and its latest place in the frame. AkazeBaseline searches every frame from
 * scratch and keeps nothing but its targets between calls. Both identify a target by its place in
 * targets_, the order of the addTarget calls.
 */
#include "FairBaseline.h"

#include <algorithm>
#include <map>
#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace ovrenta::bench {

namespace {

constexpr float kRatio = 0.8f;
// Applied twice: to the matches before RANSAC, then to the inliers it leaves.
constexpr int kMinInliers = 15;
constexpr int kMinFlowPoints = 10;
constexpr double kMaxForwardBackward = 1.0;
constexpr int kFlowWindow = 21;
constexpr int kFlowLevels = 3;
// The LSH index, tuned over the real-photo sequences: 4 tables of 20-bit keys, probing each
// key's bucket and those one bit off it. The usual example settings (12 tables, probing up to
// two bits off) look up thirty times as many buckets a query and made the baseline twice as
// slow, with no better precision (37.4 % against 37.6 % over both sizes, 891 wrong reports
// against 772).
constexpr int kLshTables = 4;
constexpr int kLshKeyBits = 20;
constexpr int kLshProbeLevel = 1;

// Sets scale to at most 1, so small frames are never enlarged: 1280x720 gives 0.5 and a 640x360
// image. At scale 1 the result shares the frame's pixels.
cv::Mat shrink(const cv::Mat& frame, double& scale) {
  scale = std::min(1.0, double(FairBaseline::kWorkingSide) / std::max(frame.cols, frame.rows));
  if (scale >= 1.0) return frame;
  cv::Mat small;
  cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
  return small;
}

// Maps a point in the shrunk image back to the frame, with whole coordinates at pixel centres. At
// scale 0.5, small pixel 0 covers frame pixels 0 and 1, and (0 + 0.5) / 0.5 - 0.5 gives their
// middle, 0.5.
cv::Point2f up(const cv::Point2f& p, double scale) {
  return {static_cast<float>((p.x + 0.5) / scale - 0.5), static_cast<float>((p.y + 0.5) / scale - 0.5)};
}

}  // namespace

void FairBaseline::addTarget(const cv::Mat& reference) {
  targets_.push_back(Target::of(*referenceOrb_, reference));
  // The index covers only the targets it was trained on, so the next detect has to rebuild it.
  index_.release();
}

// Targets and index stay, so a new sequence needs no retraining. With nothing followed, the next
// process call searches at once.
void FairBaseline::reset() {
  followed_.clear();
  previous_.clear();
  frame_ = 0;
  lastSearch_ = -1000;
}

void FairBaseline::detect(const cv::Mat& frame) {
  if (!index_) {
    index_ = cv::makePtr<cv::FlannBasedMatcher>(
        cv::makePtr<cv::flann::LshIndexParams>(kLshTables, kLshKeyBits, kLshProbeLevel),
        cv::makePtr<cv::flann::SearchParams>(32));
    std::vector<cv::Mat> all;
    // One matrix per target, in targets_ order, makes a match's imgIdx the target's index.
    for (const auto& t : targets_) all.push_back(t.descriptors);
    index_->add(all);
    index_->train();
  }
  double scale = 1;
  const cv::Mat small = shrink(frame, scale);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  orb_->detectAndCompute(small, cv::noArray(), keypoints, descriptors);
  if (descriptors.rows < 2) return;
  std::vector<std::vector<cv::DMatch>> knn;
  index_->knnMatch(descriptors, knn, 2);
  std::map<int, std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>>> byTarget;
  for (const auto& m : knn) {
    // LSH may return fewer than two neighbours. The runner-up may belong to another target, so
    // detail shared by two targets is dropped too. With a runner-up at 50, a distance of 30 passes
    // and 45 does not.
    if (m.size() < 2 || m[0].distance >= kRatio * m[1].distance) continue;
    auto& [from, to] = byTarget[m[0].imgIdx];
    from.push_back(targets_[m[0].imgIdx].keypoints[m[0].trainIdx].pt);
    to.push_back(up(keypoints[m[0].queryIdx].pt, scale));
  }
  for (auto& [target, pairs] : byTarget) {
    if (static_cast<int>(pairs.first.size()) < kMinInliers) continue;
    std::vector<unsigned char> mask;
    // The points are in frame pixels, so 4 pixels of the shrunk image become 8 at scale 0.5.
    const cv::Mat h = cv::findHomography(pairs.first, pairs.second, cv::RANSAC, 4.0 / scale, mask);
    if (h.empty() || cv::countNonZero(mask) < kMinInliers) continue;
    Followed f{target, cv::Matx33d(h), {}, {}};
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i]) {
        f.from.push_back(pairs.first[i]);
        f.to.push_back(pairs.second[i]);
      }
    // A fresh find replaces the flow's estimate: it refreshes the points and ends any drift.
    std::erase_if(followed_, [&](const Followed& g) { return g.target == target; });
    followed_.push_back(std::move(f));
  }
}

std::vector<FairBaseline::Found> FairBaseline::process(const cv::Mat& frame) {
  // The frame's pyramid is built once and serves the flow both ways, for every target, and the
  // next frame's flow back to it.
  std::vector<cv::Mat> current;
  // The last argument makes the pyramid copy the frame, so previous_ stays valid if the caller
  // reuses its buffer.
  cv::buildOpticalFlowPyramid(frame, current, cv::Size(kFlowWindow, kFlowWindow), kFlowLevels, true,
                              cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, false);
  if (!previous_.empty() && !followed_.empty()) {
    std::vector<Followed> kept;
    for (Followed& f : followed_) {
      std::vector<cv::Point2f> next;
      std::vector<unsigned char> status;
      std::vector<float> err;
      cv::calcOpticalFlowPyrLK(previous_, current, f.to, next, status, err,
                               cv::Size(kFlowWindow, kFlowWindow), kFlowLevels);
      // Forward-backward check: a point that does not flow back to where it came from slid
      // off its texture (an occluder, the frame's edge).
      std::vector<cv::Point2f> back;
      std::vector<unsigned char> backStatus;
      cv::calcOpticalFlowPyrLK(current, previous_, next, back, backStatus, err,
                               cv::Size(kFlowWindow, kFlowWindow), kFlowLevels);
      std::vector<cv::Point2f> from, to;
      for (std::size_t i = 0; i < status.size(); ++i)
        if (status[i] && backStatus[i] && cv::norm(back[i] - f.to[i]) < kMaxForwardBackward) {
          from.push_back(f.from[i]);
          to.push_back(next[i]);
        }
      // Skipping kept drops the target until a search finds it again.
      if (static_cast<int>(from.size()) < kMinFlowPoints) continue;
      std::vector<unsigned char> mask;
      const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0, mask);
      if (h.empty() || cv::countNonZero(mask) < kMinFlowPoints) continue;
      // Fitted from the reference straight to this frame, not chained onto the previous
      // homography.
      f.homography = cv::Matx33d(h);
      f.from.clear();
      f.to.clear();
      // Outliers go for good, so the point set only shrinks until a search renews it.
      for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) {
          f.from.push_back(from[i]);
          f.to.push_back(to[i]);
        }
      kept.push_back(std::move(f));
    }
    followed_ = std::move(kept);
  }
  // Losing the last target above triggers a search on this same frame.
  if (followed_.empty() || frame_ - lastSearch_ >= kSearchInterval) {
    lastSearch_ = frame_;
    detect(frame);
  }
  previous_ = std::move(current);
  ++frame_;
  std::vector<Found> out;
  for (const Followed& f : followed_)
    out.push_back({f.target, project(f.homography, outlineOf(targets_[f.target].size))});
  return out;
}

void AkazeBaseline::addTarget(const cv::Mat& reference) {
  targets_.push_back(Target::of(*akaze_, reference));
}

std::vector<FairBaseline::Found> AkazeBaseline::process(const cv::Mat& frame) {
  std::vector<FairBaseline::Found> out;
  double scale = 1;
  const cv::Mat small = shrink(frame, scale);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  akaze_->detectAndCompute(small, cv::noArray(), keypoints, descriptors);
  if (descriptors.rows < 2) return out;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const Target& t = targets_[i];
    if (t.descriptors.rows < 2) continue;
    std::vector<std::vector<cv::DMatch>> knn;
    // Each target is matched separately, so the ratio test's runner-up comes from the same target,
    // unlike in FairBaseline.
    matcher_.knnMatch(descriptors, t.descriptors, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < kRatio * m[1].distance) {
        from.push_back(t.keypoints[m[0].trainIdx].pt);
        to.push_back(up(keypoints[m[0].queryIdx].pt, scale));
      }
    if (static_cast<int>(from.size()) < kMinInliers) continue;
    std::vector<unsigned char> mask;
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 4.0 / scale, mask);
    if (h.empty() || cv::countNonZero(mask) < kMinInliers) continue;
    out.push_back({static_cast<int>(i), project(cv::Matx33d(h), outlineOf(t.size))});
  }
  return out;
}

}  // namespace ovrenta::bench
