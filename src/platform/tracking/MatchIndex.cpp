#include "platform/tracking/MatchIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/tracking/TargetData.h"

namespace ovrenta {

namespace {

// Children per split; a node with at most twice as many members is not split. Changing these
// values changes the trees built from then on, but restore() still accepts trees saved with other
// ones, as it checks structure and not child counts.
constexpr int kBranching = 10;
// Also what ends the splitting of descriptors that are all equal, since no clustering can separate
// them.
constexpr int kMaxDepth = 5;
constexpr int kIterations = 3;
// Centres are trained on at most this many members of a node; all members are then assigned.
constexpr int kTrainingSample = 2000;
// Databases this small are matched target by target without voting.
constexpr int kVoteFrom = 4;

}  // namespace

// The Hamming distances below are most of a search's time. On x86-64 the functions that
// compute them are built twice, with the CPU's popcount instruction and without (for CPUs older
// than it), and the loader picks one for the CPU it runs on. GCC only: clang 16 (the fuzz
// build's compiler) cannot clone function templates. Not under the thread sanitizer either: the
// loader runs the code that picks a clone before the sanitizer's runtime is up, and it crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define OVRENTA_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define OVRENTA_POPCOUNT_CLONES
#endif

// Counts the differing bits of two 32-byte descriptors, 0 to 256: bytes 0x0F and 0x0A differ in
// 0x05, which adds 2. It is forced inline so that it is compiled inside each clone and uses that
// clone's popcount.
[[gnu::always_inline]] static inline int hamming(const std::uint8_t* a, const std::uint8_t* b) {
  // Descriptors read in place from a file need not be aligned for 64-bit loads.
  std::uint64_t x[4], y[4];
  std::memcpy(x, a, 32);
  std::memcpy(y, b, 32);
  return std::popcount(x[0] ^ y[0]) + std::popcount(x[1] ^ y[1]) + std::popcount(x[2] ^ y[2]) +
         std::popcount(x[3] ^ y[3]);
}

// Viewing 64-bit words as bytes is allowed by the aliasing rules; the opposite cast would not be,
// which is one more reason hamming() copies.
static const std::uint8_t* bytesOf(const std::uint64_t* bits) {
  return reinterpret_cast<const std::uint8_t*>(bits);
}

// The centre nearest to a descriptor, the first of equals.
template <typename Centre>
OVRENTA_POPCOUNT_CLONES static int nearest(const std::uint8_t* bits,
                                           const std::vector<Centre>& centres) {
  // 257 is above the largest possible distance, so the first centre is always taken.
  int best = 0, bestDistance = 257;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    const int d = hamming(bits, bytesOf(centres[c].bits));
    if (d < bestDistance) bestDistance = d, best = static_cast<int>(c);
  }
  return best;
}

void MatchIndex::clear() {
  targets_.clear();
  all_.clear();
  owner_.clear();
  nodes_.clear();
  wordTargets_.clear();
  wordEntries_.clear();
  wordNode_.clear();
  weight_.clear();
  offset_.clear();
}

// Lays the rows of all targets end to end. Targets with 3 and 2 descriptors give offset_ {0, 3}
// and owner_ {0, 0, 0, 1, 1}, so row 4 is row 1 of target 1. Nothing is copied: all_ points into
// the matrices.
void MatchIndex::gather(const std::vector<TargetData>& targets) {
  clear();
  for (std::size_t t = 0; t < targets.size(); ++t) {
    targets_.push_back(&targets[t]);
    offset_.push_back(static_cast<int>(all_.size()));
    const cv::Mat& d = targets[t].descriptors;
    for (int r = 0; r < d.rows; ++r) {
      all_.push_back(d.ptr(r));
      owner_.push_back(static_cast<int>(t));
    }
  }
}

void MatchIndex::build(const std::vector<TargetData>& targets) {
  gather(targets);
  // Without descriptors there is no tree; wordsOf() then answers -1 for every row and match()
  // returns nothing.
  if (all_.empty()) return;
  std::vector<int> members(all_.size());
  std::iota(members.begin(), members.end(), 0);
  nodes_.push_back({});
  split(0, members, 0);
  finish(targets.size());
}

// Completes the word lists for both build() and restore(), so weights are not part of the saved
// bytes.
void MatchIndex::finish(std::size_t targetCount) {
  // A word found in many targets tells little about which one is in view.
  const double n = static_cast<double>(targetCount);
  weight_.clear();
  for (auto& list : wordTargets_) {
    // A target with several descriptors in one word is listed once, so it counts once in the
    // weight and gets one vote per query descriptor.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // The natural logarithm of targets over targets having the word. Of 8 targets, a word in 2
    // weighs ln 4, about 1.39, and one in all 8 weighs 0 and casts no vote.
    weight_.push_back(list.empty() ? 0.0f : static_cast<float>(std::log(n / list.size())));
  }
}

// Saved as: u32 node count, per node 32 centre bytes, i32 first child, i32 children, i32 word,
// i32 parent; u32 descriptor count, per descriptor (in target order) u32 word.
std::vector<std::uint8_t> MatchIndex::save() const {
  std::vector<std::uint8_t> out;
  auto put = [&out](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto put32 = [&put](std::uint32_t v) { put(&v, 4); };
  put32(static_cast<std::uint32_t>(nodes_.size()));
  for (const Node& n : nodes_) {
    put(n.centre.bits, 32);
    put32(static_cast<std::uint32_t>(n.firstChild));
    put32(static_cast<std::uint32_t>(n.children));
    put32(static_cast<std::uint32_t>(n.word));
    put32(static_cast<std::uint32_t>(n.parent));
  }
  // Turns the lists per word round into one word per row, which is enough for restore() to rebuild
  // them, since each row lies in exactly one leaf.
  std::vector<std::uint32_t> wordOfRow(all_.size(), 0);
  for (std::size_t w = 0; w < wordEntries_.size(); ++w)
    for (const Entry& e : wordEntries_[w]) wordOfRow[e.row] = static_cast<std::uint32_t>(w);
  put32(static_cast<std::uint32_t>(wordOfRow.size()));
  put(wordOfRow.data(), wordOfRow.size() * 4);
  return out;
}

bool MatchIndex::restore(const std::vector<TargetData>& targets,
                         std::span<const std::uint8_t> bytes) {
  // First, because the saved row count is checked against the descriptors of these targets.
  gather(targets);
  std::size_t pos = 0;
  auto get = [&](void* p, std::size_t n) {
    if (bytes.size() - pos < n) return false;
    std::memcpy(p, bytes.data() + pos, n);
    pos += n;
    return true;
  };
  // A refused restore leaves the index empty, the targets gathered above included, so build() has
  // to be called to use it.
  auto refuse = [this] {
    clear();
    return false;
  };
  std::uint32_t nodeCount = 0;
  // A node takes 48 bytes, 32 for the centre and 16 for four numbers. Checking the count against
  // the bytes left keeps a wrong count from causing a huge allocation: 480 bytes left allow at
  // most 10 nodes.
  if (!get(&nodeCount, 4) || nodeCount > (bytes.size() - pos) / 48) return refuse();
  nodes_.resize(nodeCount);
  int words = 0;
  for (Node& n : nodes_) {
    std::int32_t fields[4];
    if (!get(n.centre.bits, 32) || !get(fields, 16)) return refuse();
    n.firstChild = fields[0], n.children = fields[1], n.word = fields[2], n.parent = fields[3];
    words += n.firstChild < 0;  // a leaf, one word each
  }
  // Children come after their parent, so walking down always ends; every leaf has its own word.
  std::vector<int> leafOfWord(words, -1);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    if (n.firstChild >= 0) {
      if (n.firstChild <= static_cast<int>(i) || n.children <= 0 ||
          n.firstChild + n.children > static_cast<int>(nodeCount) || n.word != -1)
        return refuse();
      for (int c = n.firstChild; c < n.firstChild + n.children; ++c)
        if (nodes_[c].parent != static_cast<int>(i)) return refuse();
    } else {
      if (n.firstChild != -1 || n.children != 0 || n.word < 0 || n.word >= words ||
          leafOfWord[n.word] != -1)
        return refuse();
      // There are as many leaves as words, and each leaf takes a different number in range, so no
      // slot is still -1 after the loop.
      leafOfWord[n.word] = static_cast<int>(i);
    }
  }
  // match() tells by the root's parent of -1 that there is no level above to search.
  if (nodeCount > 0 && nodes_[0].parent != -1) return refuse();
  std::uint32_t rows = 0;
  // The rest must be exactly one word per descriptor. This refuses trees saved for a different
  // number of descriptors, as well as trailing bytes.
  if (!get(&rows, 4) || rows != all_.size() || bytes.size() - pos != std::size_t(rows) * 4)
    return refuse();
  if (rows > 0 && nodeCount == 0) return refuse();
  wordTargets_.assign(words, {});
  wordEntries_.assign(words, {});
  wordNode_ = leafOfWord;
  // Going through the rows in ascending order leaves each entry list sorted by target, which the
  // binary search in scan() relies on; split() has to sort for the same result.
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint32_t w = 0;
    get(&w, 4);
    if (w >= static_cast<std::uint32_t>(words)) return refuse();
    wordTargets_[w].push_back(owner_[r]);
    wordEntries_[w].push_back({owner_[r], static_cast<int>(r)});  // rows go in target order
  }
  finish(targets.size());
  return true;
}

// Makes the node a leaf or divides its members among new children and recurses. With 10 branches,
// 20 members make a leaf and 21 are divided, unless the depth limit has been reached.
void MatchIndex::split(int node, std::vector<int>& members, int depth) {
  if (depth >= kMaxDepth || static_cast<int>(members.size()) <= 2 * kBranching) {
    // The word number is the next free slot of three parallel lists, so all three must grow
    // together below.
    nodes_[node].word = static_cast<int>(wordTargets_.size());
    std::vector<int> owners;
    std::vector<Entry> entries;
    owners.reserve(members.size());
    for (int m : members) {
      owners.push_back(owner_[m]);
      entries.push_back({owner_[m], m});
    }
    // scan() finds a target's entries by binary search.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.target < b.target; });
    wordTargets_.push_back(std::move(owners));
    wordEntries_.push_back(std::move(entries));
    wordNode_.push_back(node);
    return;
  }
  // k-majority clustering: centres start at evenly spaced members (deterministic, so a
  // database always builds the same vocabulary), each bit of a centre is the majority bit of
  // its members.
  std::vector<Descriptor> centres(kBranching);
  // With 50 members, centre 3 starts at member 3 * 50 / 10 = 15.
  for (int c = 0; c < kBranching; ++c)
    std::memcpy(centres[c].bits, all_[members[c * members.size() / kBranching]], 32);
  std::vector<int> sample;
  // The division rounds down: 5000 members give a step of 2 and a sample of 2500.
  const std::size_t step = std::max<std::size_t>(1, members.size() / kTrainingSample);
  for (std::size_t i = 0; i < members.size(); i += step) sample.push_back(members[i]);
  std::vector<int> assign(sample.size(), 0);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    for (std::size_t i = 0; i < sample.size(); ++i) assign[i] = nearest(all_[sample[i]], centres);
    // The last round stops before the centres are recomputed, so three rounds move them twice.
    if (iteration + 1 == kIterations) break;
    std::vector<std::array<int, 256>> ones(kBranching);
    std::vector<int> counts(kBranching, 0);
    for (auto& o : ones) o.fill(0);
    for (std::size_t i = 0; i < sample.size(); ++i) {
      Descriptor d;
      std::memcpy(d.bits, all_[sample[i]], 32);
      auto& o = ones[assign[i]];
      ++counts[assign[i]];
      // Bit b sits in word b / 64 at position b % 64: bit 70 is bit 6 of word 1.
      for (int b = 0; b < 256; ++b) o[b] += (d.bits[b >> 6] >> (b & 63)) & 1u;
    }
    for (int c = 0; c < kBranching; ++c) {
      // A centre that attracted no members keeps its bits instead of becoming all zeros.
      if (counts[c] == 0) continue;
      Descriptor centre{};
      // A bit needs more than half the members: with 4 members, 3 ones set it and 2 leave it 0.
      for (int b = 0; b < 256; ++b)
        if (2 * ones[c][b] > counts[c]) centre.bits[b >> 6] |= std::uint64_t(1) << (b & 63);
      centres[c] = centre;
    }
  }
  // All children are appended before any of them is split, so they lie side by side and after
  // their parent, as firstChild plus a count requires and restore() checks. Nodes are addressed by
  // index because push_back can move the vector.
  const int first = static_cast<int>(nodes_.size());
  nodes_[node].firstChild = first;
  nodes_[node].children = kBranching;
  for (int c = 0; c < kBranching; ++c) nodes_.push_back({centres[c], -1, 0, -1, node});
  std::vector<std::vector<int>> parts(kBranching);
  // Uses the final centres and the same rule for ties as wordOf(), so a stored descriptor looked
  // up later arrives at the leaf that holds it. Parts left empty become words without entries.
  for (int m : members) parts[nearest(all_[m], centres)].push_back(m);
  // Frees this level's list before the recursion; otherwise the lists of all levels on the path
  // would be held at once.
  members.clear();
  members.shrink_to_fit();
  for (int c = 0; c < kBranching; ++c) split(first + c, parts[c], depth + 1);
}

// Walks from the root to the nearest child at each level, up to 5 levels of 10 comparisons in a
// tree built here, instead of comparing with every leaf. The tree must not be empty; wordsOf()
// checks that.
OVRENTA_POPCOUNT_CLONES
int MatchIndex::wordOf(const Descriptor& d) const {
  int node = 0;
  while (nodes_[node].firstChild >= 0) {
    const Node& n = nodes_[node];
    int best = n.firstChild, bestDistance = 257;
    for (int c = n.firstChild; c < n.firstChild + n.children; ++c) {
      const int distance = hamming(bytesOf(d.bits), bytesOf(nodes_[c].centre.bits));
      if (distance < bestDistance) bestDistance = distance, best = c;
    }
    node = best;
  }
  return nodes_[node].word;
}

// Gives one word per query row, each row being a descriptor of 32 bytes. -1 stands for no word,
// and both candidates() and match() skip it.
std::vector<int> MatchIndex::wordsOf(const cv::Mat& query) const {
  std::vector<int> words(query.rows, -1);
  if (nodes_.empty()) return words;
  for (int r = 0; r < query.rows; ++r) {
    Descriptor d;
    std::memcpy(d.bits, query.ptr(r), 32);
    words[r] = wordOf(d);
  }
  return words;
}

// To query several targets with one picture, call wordsOf() once and pass the words to the other
// overloads; this one walks the tree anew.
std::vector<int> MatchIndex::candidates(const cv::Mat& query, int limit, float share) const {
  return candidates(wordsOf(query), limit, share);
}

std::vector<int> MatchIndex::candidates(const std::vector<int>& words, int limit,
                                        float share) const {
  std::vector<int> out;
  if (targets_.empty()) return out;
  // With so few targets the first ones up to the limit are returned in index order, and `share` is
  // not applied.
  if (static_cast<int>(targets_.size()) < kVoteFrom) {
    for (std::size_t t = 0; t < targets_.size() && static_cast<int>(out.size()) < limit; ++t)
      out.push_back(static_cast<int>(t));
    return out;
  }
  std::vector<float> score(targets_.size(), 0.0f);
  for (int word : words) {
    // A weight of 0 belongs to a word found in all targets or in none.
    if (word < 0 || weight_[word] <= 0) continue;
    for (int t : wordTargets_[word]) score[t] += weight_[word];
  }
  std::vector<int> order(targets_.size());
  std::iota(order.begin(), order.end(), 0);
  const int keep = std::min<int>(limit, static_cast<int>(order.size()));
  // Only the first `keep` places need to be in order. Targets with equal scores may come in either
  // order.
  std::partial_sort(order.begin(), order.begin() + keep, order.end(),
                    [&](int a, int b) { return score[a] > score[b]; });
  // Drops targets without votes and those far behind the leader: with a share of 0.3 and a best
  // score of 10, scores below 3 are left out.
  for (int i = 0; i < keep; ++i)
    if (score[order[i]] > 0 && score[order[i]] >= share * score[order[0]]) out.push_back(order[i]);
  return out;
}

OVRENTA_POPCOUNT_CLONES
void MatchIndex::scan(int node, const Descriptor& d, const std::vector<int>& slot,
                      std::vector<Nearest>& closest) const {
  const Node& n = nodes_[node];
  if (n.firstChild >= 0) {
    for (int c = n.firstChild; c < n.firstChild + n.children; ++c) scan(c, d, slot, closest);
    return;
  }
  for (const Entry& e : wordEntries_[n.word]) {
    const int s = slot[e.target];
    if (s < 0) continue;
    Nearest& x = closest[s];
    const int distance = hamming(bytesOf(d.bits), all_[e.row]);
    if (distance < x.bestDistance) {
      x.second = x.bestDistance;
      x.bestDistance = distance;
      x.best = e.row;
    } else if (distance < x.second) {
      x.second = distance;
    }
  }
}

std::vector<std::vector<MatchIndex::Match>> MatchIndex::match(const cv::Mat& query,
                                                              const std::vector<int>& words,
                                                              const std::vector<int>& targets,
                                                              int maxDistance, float ratio) const {
  std::vector<std::vector<Match>> out(targets.size());
  if (nodes_.empty()) return out;
  // Each target's place in `out`, -1 for the targets not asked about.
  std::vector<int> slot(targets_.size(), -1);
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (targets[i] >= 0 && targets[i] < static_cast<int>(targets_.size()))
      slot[targets[i]] = static_cast<int>(i);
  std::vector<Nearest> closest(targets.size());
  for (int r = 0; r < query.rows; ++r) {
    if (words[r] < 0) continue;
    Descriptor d;
    std::memcpy(d.bits, query.ptr(r), 32);
    // The query's word and its siblings: a true match often lands one cluster over.
    const int leaf = wordNode_[words[r]];
    const int around = nodes_[leaf].parent >= 0 ? nodes_[leaf].parent : leaf;
    std::fill(closest.begin(), closest.end(), Nearest{});
    scan(around, d, slot, closest);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Nearest& x = closest[i];
      if (x.best < 0 || x.bestDistance > maxDistance || x.bestDistance >= ratio * x.second)
        continue;
      out[i].push_back({x.best - offset_[targets[i]], r, x.bestDistance});
    }
  }
  return out;
}

}  // namespace ovrenta
