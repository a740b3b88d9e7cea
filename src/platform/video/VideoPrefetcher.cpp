#include "platform/video/VideoPrefetcher.h"

#include <algorithm>

namespace ovrenta {

namespace {

// How many times its depth the worker may decode ahead while the sound lags behind the frames,
// and how far the sound decoded should reach past the oldest frame waiting, in seconds.
constexpr std::size_t kSoundLateDepth = 8;
constexpr double kSoundLead = 0.1;

// Colours times alpha, rounded; opaque pixels stay as they are.
void premultiply(Picture& picture) {
  auto& px = picture.pixels;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    unsigned a = px[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      px[i + c] = static_cast<std::uint8_t>((px[i + c] * a + 127) / 255);
  }
}

}  // namespace

VideoPrefetcher::VideoPrefetcher(std::unique_ptr<VideoDecoder> decoder, std::size_t depth)
    : info_(decoder->info()), decoder_(std::move(decoder)), depth_(depth < 1 ? 1 : depth) {
  worker_ = std::thread([this] { work(); });
}

VideoPrefetcher::~VideoPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void VideoPrefetcher::rewindDecoder(std::unique_lock<std::mutex>& lock) {
  long pass = workerPass_;
  lock.unlock();
  auto rewound = decoder_->rewind();
  lock.lock();
  // A failed rewind is news only if nobody asked for another one meanwhile.
  if (!rewound && pass == workerPass_ && !restart_) {
    queue_.push_back({std::unexpected(rewound.error()), pass});
    stalled_ = true;
    changed_.notify_all();
  }
}

void VideoPrefetcher::work() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (restart_) {
      restart_ = false;
      stalled_ = false;
      workerPass_ = pass_;
      soundUntil_ = -1;
      rewindDecoder(lock);
      continue;
    }
    if (stalled_ || full()) {
      changed_.wait(lock);
      continue;
    }
    long pass = workerPass_;
    lock.unlock();
    auto decoded = decoder_->next();
    if (decoded && *decoded && info_.hasAlpha) premultiply((*decoded)->picture);
    auto sound = decoder_->takeSound();
    lock.lock();
    if (restart_ || pass != workerPass_) continue;
    for (auto& chunk : sound) {
      double length = static_cast<double>(chunk.samples.size() / kSoundChannels) / kSoundRate;
      soundUntil_ = std::max(soundUntil_, std::max(chunk.time, 0.0) + length);
      sound_.push_back({std::move(chunk), pass});
    }
    ++produced_;
    bool end = decoded && !*decoded;
    bool damaged = !decoded;
    queue_.push_back({std::move(decoded), pass});
    changed_.notify_all();
    if (damaged) {
      stalled_ = true;
    } else if (end) {
      // The next pass starts now, in case the video loops.
      ++workerPass_;
      soundUntil_ = -1;
      rewindDecoder(lock);
    }
  }
}

bool VideoPrefetcher::full() const {
  if (queue_.size() < depth_) return false;
  // A file may store its sound well after the pictures it goes with; the frames in between
  // are decoded too (within bounds), or the sound the pictures follow would never come.
  if (!info_.hasAudio || queue_.size() >= depth_ * kSoundLateDepth) return true;
  const Item& first = queue_.front();
  if (first.pass != workerPass_ || !first.frame || !*first.frame) return true;
  return soundUntil_ >= (*first.frame)->time + kSoundLead;
}

void VideoPrefetcher::dropStale() {
  while (!queue_.empty() && queue_.front().pass < pass_) queue_.pop_front();
  while (!sound_.empty() && sound_.front().pass < pass_) sound_.pop_front();
}

bool VideoPrefetcher::waitForMore() {
  std::unique_lock lock(mutex_);
  auto blocked = [this] {
    return atEnd_ || stalled_ || restart_ || workerPass_ > pass_ || full();
  };
  if (blocked()) return false;
  std::uint64_t seen = produced_;
  changed_.wait(lock, [&] { return produced_ != seen || blocked(); });
  return produced_ != seen;
}

std::vector<SoundChunk> VideoPrefetcher::takeSound() {
  std::lock_guard lock(mutex_);
  dropStale();
  std::vector<SoundChunk> out;
  while (!sound_.empty() && sound_.front().pass == pass_) {
    out.push_back(std::move(sound_.front().chunk));
    sound_.pop_front();
  }
  return out;
}

std::optional<VideoPrefetcher::Taken> VideoPrefetcher::next(FrameWait wait) {
  std::unique_lock lock(mutex_);
  if (atEnd_) return Taken{std::optional<VideoFrame>{}};
  dropStale();
  if (queue_.empty()) {
    if (wait == FrameWait::IfDecoded) return std::nullopt;
    changed_.wait(lock, [this] {
      dropStale();
      return !queue_.empty();
    });
  }
  Item item = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  changed_.notify_all();
  if (item.frame && !*item.frame) atEnd_ = true;
  return Taken{std::move(item.frame)};
}

void VideoPrefetcher::rewind() {
  {
    std::lock_guard lock(mutex_);
    if (atEnd_) {
      // The worker went on with the next pass when it met the end.
      atEnd_ = false;
      ++pass_;
    } else {
      ++pass_;
      restart_ = true;
      queue_.clear();
      sound_.clear();
    }
  }
  changed_.notify_all();
}

std::size_t VideoPrefetcher::ready() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Item& item : queue_)
    if (item.pass == pass_) ++count;
  return count;
}

}  // namespace ovrenta
