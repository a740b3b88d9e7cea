#pragma once

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <span>
#include <utility>
#include <vector>

namespace ovrenta {

struct TargetData;

// Finds which targets of a database a frame may show, then matches the frame's features with
// theirs. A vocabulary of binary words (a tree of k-majority clusters over every descriptor of
// the database, built at load time) turns each frame feature into one word in a few dozen
// Hamming distances; an inverted file from words to targets lets each feature vote for the
// targets that hold its word. Only the best-voted targets are then matched feature by feature,
// each frame feature against that target's descriptors in the neighbouring words only, so a
// frame costs about the same against a thousand targets as against one.
class MatchIndex {
 public:
  struct Match {
    int keypoint;  // index into the target's keypoints
    int query;     // row of the query descriptors
    int distance;  // Hamming distance
  };

  void build(const std::vector<TargetData>& targets);

  // The vocabulary and where each descriptor of `targets` falls in it, for dataset.dat: a
  // database read back restores it in a fraction of the time build() takes.
  std::vector<std::uint8_t> save() const;
  // False (and the index left empty) when `bytes` are not a vocabulary saved over `targets`.
  bool restore(const std::vector<TargetData>& targets, std::span<const std::uint8_t> bytes);

  // Targets worth matching, best first, at most `limit`: those within `share` of the best
  // vote (0 keeps every target with a vote).
  std::vector<int> candidates(const cv::Mat& queryDescriptors, int limit,
                              float share = kCloseVote) const;

  // Words of each query row, computed once per frame and shared by candidates() and match().
  std::vector<int> wordsOf(const cv::Mat& queryDescriptors) const;
  std::vector<int> candidates(const std::vector<int>& words, int limit,
                              float share = kCloseVote) const;

  // A target in view outscores the rest many times over; those far behind the best are
  // usually noise.
  static constexpr float kCloseVote = 0.4f;

  // For each of `targets` (each once; element i of the answer is for targets[i]): the nearest
  // descriptor of that target for each query row among those of the row's neighbouring words,
  // kept when within `maxDistance` and clearly nearer than that target's runner-up (Lowe's
  // ratio). The neighbouring words are walked once a row for all the targets.
  std::vector<std::vector<Match>> match(const cv::Mat& queryDescriptors,
                                        const std::vector<int>& words,
                                        const std::vector<int>& targets, int maxDistance,
                                        float ratio) const;

 private:
  struct Descriptor {
    std::uint64_t bits[4];
  };
  struct Node {
    Descriptor centre;
    int firstChild = -1;  // children are contiguous; -1 for a leaf
    int children = 0;
    int word = -1;
    int parent = -1;
  };
  struct Entry {
    int target;
    int row;  // into all_
  };

  // The best and second-best distances so far of one query row to one target's descriptors.
  struct Nearest {
    int best = -1;  // row into all_
    int bestDistance = 257;
    int second = 257;
  };

  int wordOf(const Descriptor& d) const;
  // Copies the targets' descriptors in; the word lists and weights are left to finish().
  void gather(const std::vector<TargetData>& targets);
  void finish(std::size_t targetCount);
  void clear();
  void split(int node, std::vector<int>& members, int depth);
  // Walks the words below `node`, updating closest[slot[t]] for each descriptor of a target t
  // whose slot is not -1.
  void scan(int node, const Descriptor& d, const std::vector<int>& slot,
            std::vector<Nearest>& closest) const;

  std::vector<const TargetData*> targets_;
  std::vector<const std::uint8_t*> all_;  // every target's descriptors, in target order
  std::vector<int> owner_;
  std::vector<Node> nodes_;
  std::vector<std::vector<int>> wordTargets_;    // word -> targets holding it, each once
  std::vector<std::vector<Entry>> wordEntries_;  // word -> its descriptors, by target
  std::vector<int> wordNode_;                    // word -> its leaf
  std::vector<int> offset_;                      // first row of each target in all_
  std::vector<float> weight_;                    // word -> how much a vote for it counts
};

}  // namespace ovrenta
