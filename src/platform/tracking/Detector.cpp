#include "platform/tracking/Detector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "platform/system/ThreadPlacement.h"
#include "platform/tracking/Alignment.h"
#include "platform/tracking/DatabaseContent.h"
#include "platform/tracking/HomographyFit.h"
#include "platform/tracking/TargetVerifier.h"

namespace ovrenta {

namespace {

constexpr int kMaxDistance = 64;
constexpr float kRatio = 0.8f;
constexpr int kMinVotes = 10;
constexpr int kMinInliers = 10;
// Nearly all candidates with fewer inliers than this are chance ones; lining one up costs as
// much as a print in view. Once a search has found a print, they wait for the next search,
// which no longer looks where that print lies: the find is not held up for them.
constexpr int kLikelyInliers = 14;
// The best voted targets matched on every search, and the window of those below them that
// moves on after each fruitless search.
constexpr int kShortlist = 6;
constexpr int kWindow = 6;
// Of the best vote, what a target needs to be matched at all, until a search finds nothing.
constexpr float kFirstVoteShare = 0.25f;
// Candidates RANSAC is run on, at most.
constexpr int kMaxCandidates = 6;
constexpr int kTurnBins = 12;
constexpr double kMinAlignedShare = 0.25;
constexpr double kCoveredAlignedShare = 0.15;
constexpr double kStrongShare = 0.6;
constexpr double kMinDenseCorrelation = 0.5;
// Correlation of a dense line-up that nothing but the print itself reaches.
constexpr double kSureCorrelation = 0.9;
constexpr int kFineEvery = 3;
constexpr int kFineScales = 2;
// While prints are followed, a search only looks for others beside them, and one at twice the
// resolution costs four of the usual: it comes a third as often.
constexpr int kFineEveryWhileFollowing = 9;
// How lopsided a region's gradients must be to be taken as smeared, and how far the smear is
// guessed to reach (the alignment tries two fifths and four fifths of it).
constexpr double kMinBlurAnisotropy = 0.3;
constexpr double kSmearGuess = 20.0;
// A target lost lately is looked for as it last looked, at the pyramid level where its longer
// side is this long or shorter: a pan's smear there is a pixel or two. A correlation this high
// is where it may be: a print of fine texture (bricks) reaches little more there, while by
// chance the bench's real-photo frames reach 0.1-0.15; the line-up and the verifier have the
// last word.
constexpr double kRecentSide = 96;
constexpr double kRecentCorrelation = 0.2;

struct Candidate {
  int database;
  int target;
  const TargetData* data;
  std::vector<cv::Point2f> from;  // reference
  std::vector<cv::Point2f> to;    // frame, level 0
  HomographyFit fit;              // none fitted: no inliers
};

// The direction a region of the frame is smeared in (a unit vector), or nothing when its
// gradients show no clear direction missing: motion blur leaves gradients across the motion and
// removes those along it.
std::optional<cv::Point2d> smearOf(const cv::Mat& gray, const Quad& quad) {
  std::vector<cv::Point2f> corners;
  for (const auto& c : quad) corners.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
  const cv::Rect roi = cv::boundingRect(corners) & cv::Rect(0, 0, gray.cols, gray.rows);
  if (roi.width < 16 || roi.height < 16) return std::nullopt;
  cv::Mat dx, dy;
  cv::Sobel(gray(roi), dx, CV_32F, 1, 0);
  cv::Sobel(gray(roi), dy, CV_32F, 0, 1);
  const double xx = dx.dot(dx), yy = dy.dot(dy), xy = dx.dot(dy);
  const double spread = std::hypot(xx - yy, 2 * xy);
  if (xx + yy <= 0 || spread < kMinBlurAnisotropy * (xx + yy)) return std::nullopt;
  // The strongest gradients run along `across`; the smear is at right angles to it.
  const double across = 0.5 * std::atan2(2 * xy, xx - yy);
  return cv::Point2d(-std::sin(across), std::cos(across));
}

// Lined up right, the reference meets the frame at most of its points in view, or at those of
// its uncovered part; a wrong place that features and cells agree on by chance (a plain
// picture) meets it at few.
bool weak(const std::optional<Alignment>& a) {
  return !a || a->inliers < kMinAlignedShare * a->tried;
}

// A find lined up with its reference to the pixel, from the features' rough homography.
struct LinedUp {
  std::optional<Alignment> aligned;
  cv::Point2d smear;  // the motion the reference was smeared along to line up, if any
  // The share of the print's textured cells the frame must show: more when the smear had to be
  // measured, as a reference smeared that far lines up with more than the print.
  double share = TargetVerifier::kFindShare;
  // Most of the print's points in view line up: no other start is worth trying.
  bool strong() const { return aligned && aligned->inliers >= kStrongShare * aligned->tried; }
  int support() const { return aligned ? aligned->inliers : -1; }
};

// `onWeak` is called as soon as the sharp reference, the first thing tried, lines up weakly (so
// that another start can be set going beside this one); once `stop` is set the line-up gives up
// before the next thing it would try, and its answer is not to be used.
LinedUp lineUp(const TargetData& data, const FramePyramid& pyramid, const cv::Matx33d& homography,
               const std::function<void()>& onWeak = {}, const std::atomic<bool>* stop = nullptr) {
  LinedUp out;
  auto& aligned = out.aligned;
  aligned = alignToReference(data, pyramid, homography, 2);
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  if (!out.strong() && onWeak) onWeak();
  if (!out.strong() && !stopped()) {
    // A print swept through the frame is smeared along its motion, which the sharp reference
    // does not line up with, or only by its edges across the motion, and then off along it;
    // smear it along the way the frame is blurred there, and try again.
    if (const auto smear =
            smearOf(pyramid.levels[0], project(homography, referenceOutline(data)))) {
      // (The sharp reference has been tried.)
      auto tryWith = [&](cv::Point2d motion) {
        if (stopped()) return false;
        auto smeared = alignToReference(data, pyramid, homography, 2, motion, 0, Model::Perspective,
                                        kSmearShares);
        if (!smeared ||
            (aligned && smeared->inliers * aligned->tried <= aligned->inliers * smeared->tried))
          return false;
        aligned = smeared;
        out.smear = motion;
        return true;
      };
      tryWith(*smear * kSmearGuess);
      // Smeared further than the guess (a fast sweep, or one filmed on a large frame): as far
      // as the frame shows, set beside the reference.
      if (weak(aligned))
        if (const int length = smearLength(pyramid.levels[0], data, homography, *smear); length > 0)
          // The alignment smears the reference over at most its last share of the motion.
          if (tryWith(*smear * (length / kSmearShares.back())))
            out.share = TargetVerifier::kMinShare;
    }
  }
  // Pinned down from there by the sharp reference or the smear that lined up.
  if (aligned && !stopped()) {
    const double shares[] = {0.0, aligned->smear};
    aligned = alignToReference(data, pyramid, aligned->homography, 1, out.smear, 0,
                               Model::Perspective, std::span(shares, aligned->smear > 0 ? 2 : 1));
  }
  return out;
}

// A turn, scale and shift fitted to the pairs the homography fit kept.
std::optional<cv::Matx33d> similarity(const HomographyFit& fit,
                                      const std::vector<cv::Point2f>& from,
                                      const std::vector<cv::Point2f>& to) {
  std::vector<cv::Point2f> a, b;
  for (std::size_t i = 0; i < fit.inliers.size(); ++i)
    if (fit.inliers[i]) a.push_back(from[i]), b.push_back(to[i]);
  if (a.size() < 2) return std::nullopt;
  const cv::Mat m = cv::estimateAffinePartial2D(a, b, cv::noArray(), cv::LMEDS);
  if (m.empty()) return std::nullopt;
  return fromAffine(m);
}

// Where a print last followed through `last` shows again at the same size and slant: the
// reference drawn as it looked then, its inner box correlated with the frame at a coarse level,
// which a pan's smear hardly blurs (the features a search matches are lost in it). The
// homography shifted to the best place, or nothing where nothing looks enough like it.
std::optional<cv::Matx33d> reappearance(const TargetData& data, const FramePyramid& pyramid,
                                        const cv::Matx33d& last) {
  const Quad quad = project(last, referenceOutline(data));
  double side = 0;
  for (int i = 0; i < 4; ++i) side = std::max(side, cv::norm(quad[i] - quad[(i + 1) % 4]));
  int level = 0;
  while (level + 1 < static_cast<int>(pyramid.levels.size()) &&
         side / double(1 << level) > kRecentSide)
    ++level;
  const double scale = 1.0 / double(1 << level);
  const cv::Mat& image = pyramid.levels[level];
  std::array<double, 4> xs, ys;
  for (int i = 0; i < 4; ++i) {
    xs[i] = (quad[i].x + 0.5) * scale - 0.5;
    ys[i] = (quad[i].y + 0.5) * scale - 0.5;
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const int w = static_cast<int>(xs[2] - xs[1]), h = static_cast<int>(ys[2] - ys[1]);
  if (w < 12 || h < 12 || w >= image.cols || h >= image.rows) return std::nullopt;
  const cv::Matx33d shift(1, 0, -xs[1], 0, 1, -ys[1], 0, 0, 1);
  cv::Mat look;
  cv::warpPerspective(data.reference.mat(), look, cv::Mat(shift * pyramidScale(level) * last),
                      cv::Size(w, h), cv::INTER_AREA);
  cv::Mat score;
  cv::matchTemplate(image, look, score, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
  if (!(best >= kRecentCorrelation)) return std::nullopt;
  return cv::Matx33d(1, 0, (at.x - xs[1]) / scale, 0, 1, (at.y - ys[1]) / scale, 0, 0, 1) * last;
}

}  // namespace

DetectionResult Detector::run(const DetectionJob& job) const {
  DetectionResult result;
  result.frame = job.frame;
  result.pyramid = job.pyramid;
  if (job.pyramid.empty() || job.databases.empty() || job.maxResults <= 0) return result;
  const cv::Mat& gray = job.pyramid.levels[0];

  // Every third search that follows fruitless ones looks at twice the resolution, for prints
  // too small or too narrow to show enough features at the usual one (as does one the job asks
  // it of).
  const int fineEvery = job.taken.empty() ? kFineEvery : kFineEveryWhileFollowing;
  bool fine = job.fine || job.fruitless % fineEvery == fineEvery - 1;
  // How the frame is scaled to look for features at the usual resolution, or at twice it.
  const auto shrinkFor = [&](bool twice) {
    return std::min(twice ? 2.0 : 1.0, double(twice ? 2 * kWorkingSide : kWorkingSide) /
                                           std::max(gray.cols, gray.rows));
  };
  const auto featuresAt = [&](bool twice) {
    const double shrink = shrinkFor(twice);
    cv::Mat small = gray;
    if (shrink != 1.0)
      cv::resize(gray, small, cv::Size(), shrink, shrink,
                 shrink < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int budget = std::clamp(small.cols * small.rows / 300, 500, twice ? 2400 : 1200);
    cv::Mat searched;
    if (!job.taken.empty()) {
      // What is followed needs no search: only the rest of the frame is looked at.
      searched = cv::Mat(small.size(), CV_8UC1, cv::Scalar(255));
      for (const Quad& q : job.taken) {
        std::vector<cv::Point> corners;
        for (const auto& c : q)
          corners.emplace_back(static_cast<int>(std::lround((c.x + 0.5) * shrink - 0.5)),
                               static_cast<int>(std::lround((c.y + 0.5) * shrink - 0.5)));
        cv::fillPoly(searched, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(0));
      }
    }
    // At twice the resolution only the two finest scales are looked at: the coarser ones see
    // the frame as the usual resolution does.
    return extractor_.frame(small, budget, searched,
                            twice ? kFineScales : FeatureExtractor::kFrameScales);
  };
  FeatureSet features = featuresAt(fine);
  // Smeared by a pan, a frame shows fewer features enlarged than at its own size: the search
  // looks at the usual resolution then, where the print may well be found.
  if (fine && static_cast<int>(features.keypoints.size()) < job.usualFeatures) {
    fine = false;
    features = featuresAt(false);
  }
  const double shrink = shrinkFor(fine);
  result.features = static_cast<int>(features.keypoints.size());
  result.fine = fine;
  if (features.keypoints.size() < kMinVotes) return result;

  std::vector<Candidate> candidates;
  for (const auto& [id, content] : job.databases) {
    const auto words = content->index.wordsOf(features.descriptors);
    const int count = static_cast<int>(content->targets.size());
    std::vector<int> ranked;
    for (int target :
         content->index.candidates(words, count, job.fruitless > 0 ? 0.0f : kFirstVoteShare))
      if (!job.skip.contains({id, target})) ranked.push_back(target);
    std::vector<int> shortlist(ranked.begin(),
                               ranked.begin() + std::min<std::size_t>(kShortlist, ranked.size()));
    if (job.fruitless > 0 && static_cast<int>(ranked.size()) > kShortlist) {
      const int rest = static_cast<int>(ranked.size()) - kShortlist;
      const int start = ((job.fruitless - 1) * kWindow) % rest;
      for (int i = 0; i < std::min(kWindow, rest); ++i)
        shortlist.push_back(ranked[kShortlist + (start + i) % rest]);
    }
    const auto matched =
        content->index.match(features.descriptors, words, shortlist, kMaxDistance, kRatio);
    for (std::size_t i = 0; i < shortlist.size(); ++i) {
      const int target = shortlist[i];
      const auto& matches = matched[i];
      if (static_cast<int>(matches.size()) < kMinVotes) continue;
      // True matches turn the same way: ORB's orientations differ by about one angle for all of
      // them (a tilted print bends this a little), while chance matches spread over the circle.
      // Keeping the dominant turn and its neighbours leaves chance candidates too few to try.
      const TargetData& data = content->targets[target];
      std::array<int, kTurnBins> turns{};
      auto turnOf = [&](const MatchIndex::Match& m) {
        float d = features.keypoints[m.query].angle - data.keypoints[m.keypoint].angle;
        d = std::fmod(d + 720.0f, 360.0f);
        return std::min(kTurnBins - 1, static_cast<int>(d * kTurnBins / 360.0f));
      };
      for (const auto& m : matches) ++turns[turnOf(m)];
      const int main =
          static_cast<int>(std::max_element(turns.begin(), turns.end()) - turns.begin());
      Candidate c{id, target, &data, {}, {}};
      for (const auto& m : matches) {
        const int away = std::abs(turnOf(m) - main);
        if (std::min(away, kTurnBins - away) > 1) continue;
        c.from.push_back(data.keypoints[m.keypoint].pt);
        const cv::Point2f p = features.keypoints[m.query].pt;
        c.to.emplace_back(static_cast<float>((p.x + 0.5) / shrink - 0.5),
                          static_cast<float>((p.y + 0.5) / shrink - 0.5));
      }
      if (static_cast<int>(c.from.size()) < kMinVotes) continue;
      candidates.push_back(std::move(c));
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.from.size() > b.from.size(); });
  // A target in view gathers many times the matches of the rest; don't spend RANSAC on those.
  if (!candidates.empty()) {
    const std::size_t floor = candidates.front().from.size() / 6;
    std::erase_if(candidates, [&](const Candidate& c) { return c.from.size() < floor; });
  }
  if (static_cast<int>(candidates.size()) > kMaxCandidates) candidates.resize(kMaxCandidates);
  for (Candidate& c : candidates)
    if (auto fit = fitHomography(c.from, c.to, 4.0 / shrink)) c.fit = std::move(*fit);
  std::erase_if(candidates, [](const Candidate& c) { return c.fit.count < kMinInliers; });
  const double minArea = 0.002 * gray.cols * gray.rows;
  // A homography that throws a corner further beyond the frame than the frame is long comes
  // from matches bunched on part of the print (or from a pose lost far out of view): nothing
  // lines up from there, and trying costs as much as lining up a print in view.
  const auto reachable = [&](const Quad& q) {
    return plausible(q, minArea) && inside(q, gray.size(), std::max(gray.cols, gray.rows));
  };
  // A target lost lately that the features do not bring up (panned back into view, smeared
  // by the pan) is looked for where it shows as it last looked, and lined up from there.
  for (const auto& r : job.recent) {
    if (job.skip.contains({r.database, r.target}) ||
        std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
          return c.database == r.database && c.target == r.target && c.fit.count >= kLikelyInliers;
        }))
      continue;
    for (const auto& [id, content] : job.databases) {
      if (id != r.database || r.target < 0 || r.target >= static_cast<int>(content->targets.size()))
        continue;
      const TargetData& data = content->targets[r.target];
      if (!reachable(project(r.homography, referenceOutline(data)))) continue;
      if (const auto there = reappearance(data, result.pyramid, r.homography)) {
        Candidate c{id, r.target, &data, {}, {}};
        c.fit.homography = *there;
        c.fit.count = kLikelyInliers;
        candidates.push_back(std::move(c));
      }
    }
  }
  // The likeliest first: the inliers tell a print in view from chance better than the matches.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.fit.count > b.fit.count; });

  std::vector<Quad> taken = job.taken;
  for (const Candidate& c : candidates) {
    if (static_cast<int>(result.found.size()) >= job.maxResults) break;
    const HomographyFit& h = c.fit;
    const int inliers = h.count;
    if (!result.found.empty() && inliers < kLikelyInliers) continue;
    // Few matches bunched on part of a blurred or partly shown print can tilt a homography
    // wildly, or leave it right there and bent elsewhere; where it lines up few of the print's
    // points, a turn, scale and shift from the same matches is a steadier start to line up from.
    // Lining up a print that the sharp reference does not meet well (covered, smeared) takes
    // several tries of the reference from each start, so the second start is set going on a
    // thread of its own (kept off the search's processor, so that the two overlap) as soon as
    // the first one's sharp try is weak, and is called off should the first line up strongly
    // after all: a find that needs both is not held up for twice as long, and what is found is
    // what trying them one after the other finds.
    std::optional<cv::Matx33d> similar;
    bool triedSimilar = false;
    const auto similarStart = [&]() -> const std::optional<cv::Matx33d>& {
      if (!triedSimilar) {
        triedSimilar = true;
        similar = similarity(h, c.from, c.to);
        if (similar && !plausible(project(*similar, referenceOutline(*c.data)), minArea))
          similar.reset();
      }
      return similar;
    };
    std::atomic<bool> stop{false};
    std::future<LinedUp> second;
    std::jthread secondThread;  // declared last: joined before what its line-up reads goes
    const auto startSecond = [&] {
      if (!similarStart()) return;
      std::packaged_task<LinedUp()> task(
          [&] { return lineUp(*c.data, result.pyramid, *similar, {}, &stop); });
      second = task.get_future();
      secondThread = std::jthread(std::move(task));
      keepOffCallersProcessor(secondThread);
    };
    // Where the rough homography is out of reach, the similarity start below is tried instead.
    LinedUp lined = reachable(project(h.homography, referenceOutline(*c.data)))
                        ? lineUp(*c.data, result.pyramid, h.homography, startSecond)
                        : LinedUp{};
    if (lined.strong()) {
      if (second.valid()) {
        stop = true;
        second.wait();
      }
    } else if (second.valid() || similarStart()) {
      LinedUp other = second.valid() ? second.get() : lineUp(*c.data, result.pyramid, *similar);
      if (other.support() > lined.support()) lined = other;
    }
    const auto& aligned = lined.aligned;
    // Lined up by fewer points than a print in view shows, this may still be one covered
    // across its middle (the cover and a plain part of it hold the rest), but it is taken
    // only as that.
    const bool faint = weak(aligned);
    if (faint && (!aligned || aligned->inliers < kCoveredAlignedShare * aligned->tried)) continue;
    cv::Matx33d homography = aligned->homography;
    Quad quad = project(homography, referenceOutline(*c.data));
    if (!plausible(quad, minArea)) continue;
    const auto clashes = [&](const Quad& mine) {
      return std::any_of(taken.begin(), taken.end(),
                         [&](const Quad& q) { return overlap(q, mine) > 0.3; });
    };
    if (clashes(quad)) continue;
    auto verdict = TargetVerifier::check(*c.data, result.pyramid, homography, lined.share);
    // Wholly in the frame, lined up and matching in part: something covers the rest, or this
    // is a crop of the picture. Two opposite edges shown whole tell a cover; otherwise the
    // find is kept aside, never taken on alone.
    const bool partial = (faint || !TargetVerifier::found(verdict, lined.share)) &&
                         verdict.cells >= verdict.textured &&
                         verdict.matched >= kPartialShare * verdict.textured;
    bool covered =
        partial && TargetVerifier::showsOppositeEdges(*c.data, result.pyramid, homography);
    // A covered print lines up with few of its points, and a reference smeared along the way
    // the frame looks blurred lines up with more of them merely by being blurred, shifted
    // along the smear: lined up sharp from there, it sits where it is.
    if (covered && lined.smear != cv::Point2d())
      if (const auto sharp = alignToReference(*c.data, result.pyramid, homography, 1);
          sharp && sharp->inliers >= kCoveredAlignedShare * sharp->tried &&
          TargetVerifier::showsOppositeEdges(*c.data, result.pyramid, sharp->homography)) {
        homography = sharp->homography;
        quad = project(homography, referenceOutline(*c.data));
      }
    // What shows of a covered print is bunched on part of it: a homography fitted to its points
    // may bend where nothing fixes it, so far that its edges seem not to show. An affine map,
    // where it shows at least as much of the print, holds the corners better.
    if (partial)
      if (const auto flat =
              alignToReference(*c.data, result.pyramid, homography, 1, {}, 0, Model::Affine)) {
        const auto flatVerdict =
            TargetVerifier::check(*c.data, result.pyramid, flat->homography, lined.share);
        if (flatVerdict.matched >= verdict.matched &&
            TargetVerifier::showsOppositeEdges(*c.data, result.pyramid, flat->homography)) {
          homography = flat->homography;
          quad = project(homography, referenceOutline(*c.data));
          verdict = flatVerdict;
          covered = true;
        }
      }
    // (Or one smeared so that few of its points line up, where nearly all of it matches.)
    if (faint && !covered && verdict.matched < TargetVerifier::kMinShare * verdict.textured)
      continue;
    if (!TargetVerifier::found(verdict, lined.share) && !covered) {
      if (partial)
        result.partial.push_back(
            {c.database, c.target, homography, inliers, verdict.matchedCells, verdict.textured});
      continue;
    }
    // Smeared and only partly in the frame, a print shows the least of itself: a reference
    // smeared along with it lines up with much besides, so every cell in view must match.
    if (lined.smear != cv::Point2d() && verdict.cells < verdict.textured &&
        verdict.matched < verdict.cells)
      continue;
    // Lined up by few of its points (a thinly textured print, smeared or partly in view), the
    // corners are poorly fixed; all of its pixels fix them better. Not where something covers
    // part of it, though: correlation over the cover can pull the outline far off. A print found
    // covered is not refined so (over the bench's real photographs the refined pose of one never
    // passed the test below, and the correlation costs a covered find up to a frame's time),
    // and where a cover was not told, the refined pose must show at least as much of the print
    // as the one it refines, unless its pixels all but equal the reference's (no cover would let
    // them): a plain print smeared along a pan lines up by the features' few points several
    // pixels off along the smear, where its cells still match, and by its pixels where it is.
    // Lined up sharp, with every cell in view matching, a print needs none of that: the refined
    // pose would have to match as well, and the correlation delays the find by up to a frame
    // (over the bench's real photographs such a print's refined pose was never taken).
    const bool pinned = lined.smear == cv::Point2d() && verdict.matched >= verdict.cells;
    if (!lined.strong() && !covered && !pinned)
      if (const auto dense = alignDensely(*c.data, result.pyramid, homography, lined.smear);
          dense && dense->correlation >= kMinDenseCorrelation) {
        const Quad refined = project(dense->homography, referenceOutline(*c.data));
        if (plausible(refined, minArea) && !clashes(refined)) {
          const auto checked =
              TargetVerifier::check(*c.data, result.pyramid, dense->homography, lined.share);
          if (TargetVerifier::found(checked, lined.share) &&
              (checked.matched >= verdict.matched || dense->correlation >= kSureCorrelation)) {
            homography = dense->homography;
            quad = refined;
          }
        }
      }
    taken.push_back(quad);
    result.found.push_back({c.database, c.target, homography, inliers, verdict.matchedCells,
                            verdict.textured, covered});
  }
  return result;
}

}  // namespace ovrenta
