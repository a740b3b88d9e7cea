/*
 * Plays a keyframe clip on the objects below its own. play and update set the time, and sample
 * writes the pose for that time: it finds the keys around it, blends them into node transforms or
 * skin weights, then deforms the skins once all channels are applied.
 */
#include "platform/scene3d/LegacyAnimation.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"
#include "platform/engine/Runtime.h"
#include "platform/scene3d/SkinnedMesh.h"

namespace ovrenta {

namespace {
// Index of the key at or before t, and how far t lies towards the next one.
std::pair<std::size_t, float> locate(const std::vector<float>& times, float t) {
  // Times outside the keys hold the first or last key; an empty list gives index 0, so callers
  // must rule it out before reading.
  if (times.empty() || t <= times.front()) return {0, 0.0f};
  if (t >= times.back()) return {times.size() - 1, 0.0f};
  // Needs ascending times. For keys 0, 1, 3 and t = 2, upper_bound finds index 2, so i = 1 and the
  // fraction is (2 - 1) / 2 = 0.5.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  std::size_t i = static_cast<std::size_t>(it - times.begin()) - 1;
  float span = times[i + 1] - times[i];
  return {i, span > 0 ? (t - times[i]) / span : 0.0f};
}

Quat nlerp(Quat a, Quat b, float f) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // A quaternion and its negative are the same rotation; flipping b when the dot product is
  // negative blends along the shorter way.
  float s = dot < 0 ? -1.0f : 1.0f;
  Quat q{a.x + (b.x * s - a.x) * f, a.y + (b.y * s - a.y) * f, a.z + (b.z * s - a.z) * f,
         a.w + (b.w * s - a.w) * f};
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return len > 0 ? Quat{q.x / len, q.y / len, q.z / len, q.w / len} : a;
}
}  // namespace

void LegacyAnimation::play() {
  if (!clip) return;
  playing_ = true;
  time_ = 0;
  // Sets the first pose at once instead of at the next update.
  sample(0);
}

void LegacyAnimation::start() {
  if (playAutomatically) play();
}

void LegacyAnimation::update() {
  if (!playing_ || !clip) return;
  time_ += static_cast<float>(runtime().clock().deltaTime());
  if (time_ > clip->length) {
    if (loop && clip->length > 0) {
      // Keeps the overshoot: with length 2, time 2.5 goes on at 0.5.
      time_ = std::fmod(time_, clip->length);
    } else {
      // Stops exactly on the end, and the sample below still applies that last pose.
      time_ = clip->length;
      playing_ = false;
    }
  }
  sample(time_);
}

void LegacyAnimation::sample(float t) {
  if (!clip) return;
  for (const auto& ch : clip->channels) {
    Object* node = object().findDescendant(ch.node);
    if (node == nullptr || ch.times.empty()) continue;
    std::size_t width = ch.property == AnimationChannel::Property::Rotation ? 4 : 3;
    // Weights have one value per morph target and key: 6 values over 3 keys make 2 targets.
    if (ch.property == AnimationChannel::Property::Weights)
      width = ch.values.size() / ch.times.size();
    // Skips a channel with too few values, which keeps the reads below in range.
    if (width == 0 || ch.values.size() < ch.times.size() * width) continue;
    auto [i, f] = locate(ch.times, t);
    // At the last key both ends are the same key.
    std::size_t j = std::min(i + 1, ch.times.size() - 1);
    const float* a = &ch.values[i * width];
    const float* b = &ch.values[j * width];
    if (ch.property == AnimationChannel::Property::Weights) {
      auto* skin = node->getComponent<SkinnedMesh>();
      if (skin == nullptr) continue;
      skin->weights.resize(width);
      for (std::size_t k = 0; k < width; ++k) skin->weights[k] = a[k] + (b[k] - a[k]) * f;
    } else if (ch.property == AnimationChannel::Property::Rotation) {
      node->setLocalRotation(nlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, f));
    } else {
      Vec3 v{a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
      if (ch.property == AnimationChannel::Property::Translation)
        node->setLocalPosition(v);
      else
        node->setLocalScale(v);
    }
  }
  // Skins follow their joints and weights as they now stand.
  for (SkinnedMesh* skin : object().getComponentsInChildren<SkinnedMesh>(Inactive::Include))
    skin->deform();
}

void LegacyAnimation::dump(nlohmann::json& out) const {
  out["clip"] = clip ? nlohmann::json(clip->name) : nlohmann::json(nullptr);
  out["playing"] = playing_;
  out["time"] = time_;
}

}  // namespace ovrenta
