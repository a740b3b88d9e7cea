#include "platform/tracking/MatchIndex.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/tracking/TargetData.h"

namespace ovrenta {
namespace {

constexpr int kDescriptors = 300;

TargetData withRandomDescriptors(const std::string& name, std::uint64_t seed) {
  TargetData t;
  t.name = name;
  t.descriptors.create(kDescriptors, 32, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(t.descriptors, cv::RNG::UNIFORM, 0, 256);
  return t;
}

// Row `row` of `from`, with two of its bits flipped: a feature seen again in another frame.
void copyNoisy(const cv::Mat& from, int row, cv::Mat& to, int at) {
  from.row(row).copyTo(to.row(at));
  to.at<std::uint8_t>(at, row % 32) ^= 0x01;
  to.at<std::uint8_t>(at, (row * 7 + 3) % 32) ^= 0x10;
}

// Query row -> the keypoint of the target it matched, for one target's matches.
std::map<int, int> byQuery(const std::vector<MatchIndex::Match>& matches) {
  std::map<int, int> out;
  for (const auto& m : matches) out[m.query] = m.keypoint;
  return out;
}

// A frame showing the first 100 features of target 1 and the first 50 of target 3 (of four):
// each target asked about gets the matches of its own features, whichever others are asked
// about beside it and in whatever order, and none of another target's.
TEST(MatchIndex, MatchesEachTargetAskedAboutWithItsOwnFeaturesOnly) {
  std::vector<TargetData> targets;
  for (int t = 0; t < 4; ++t)
    targets.push_back(withRandomDescriptors("t" + std::to_string(t), 17 + t));
  MatchIndex index;
  index.build(targets);

  cv::Mat query(150, 32, CV_8UC1);
  for (int r = 0; r < 100; ++r) copyNoisy(targets[1].descriptors, r, query, r);
  for (int r = 0; r < 50; ++r) copyNoisy(targets[3].descriptors, r, query, 100 + r);
  const auto words = index.wordsOf(query);

  const auto both = index.match(query, words, {3, 1}, 64, 0.8f);
  ASSERT_EQ(both.size(), 2u);
  const auto ofThree = byQuery(both[0]), ofOne = byQuery(both[1]);
  // Most features find themselves (over random descriptors a flipped bit sends some down
  // another branch of the vocabulary), and none finds another feature.
  EXPECT_GE(ofOne.size(), 80u);
  EXPECT_GE(ofThree.size(), 40u);
  for (const auto& [q, keypoint] : ofOne) EXPECT_EQ(keypoint, q) << "query " << q;
  for (const auto& [q, keypoint] : ofThree) EXPECT_EQ(keypoint, q - 100) << "query " << q;

  const auto alone = index.match(query, words, {1}, 64, 0.8f);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(byQuery(alone[0]), ofOne);
  const auto swapped = index.match(query, words, {1, 0, 3}, 64, 0.8f);
  ASSERT_EQ(swapped.size(), 3u);
  EXPECT_EQ(byQuery(swapped[0]), ofOne);
  EXPECT_TRUE(swapped[1].empty());  // target 0 is not in the frame
  EXPECT_EQ(byQuery(swapped[2]), ofThree);
}

}  // namespace
}  // namespace ovrenta
