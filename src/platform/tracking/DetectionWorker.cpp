/*
 * Runs one search at a time on a background thread. A job goes from submit() through job_ to
 * run(), which searches without holding the lock and leaves the answer in result_ for take().
 * mutex_ guards these slots, the flags and the generation number.
 */
#include "platform/tracking/DetectionWorker.h"

#include <pthread.h>

namespace ovrenta {

// thread_ is declared last, so all that run() touches is built before it starts.
DetectionWorker::DetectionWorker() : thread_([this] { run(); }) {}

DetectionWorker::~DetectionWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool DetectionWorker::submit(DetectionJob job) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ || job_ || result_) return false;
    job_ = std::move(job);
  }
  wake_.notify_all();
  return true;
}

std::optional<DetectionResult> DetectionWorker::take() {
  std::lock_guard lock(mutex_);
  std::optional<DetectionResult> out = std::move(result_);
  result_.reset();
  return out;
}

bool DetectionWorker::idle() const {
  std::lock_guard lock(mutex_);
  return !busy_ && !job_ && !result_;
}

void DetectionWorker::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !busy_ && !job_; });
}

void DetectionWorker::cancel() {
  std::lock_guard lock(mutex_);
  job_.reset();
  result_.reset();
  // A running search is not interrupted: its generation no longer matches, so run() drops the
  // answer, and submit() refuses jobs until then.
  ++generation_;
}

void DetectionWorker::run() {
  // Named, so a profile or a debugger tells the searches from the frame thread's work.
  pthread_setname_np(pthread_self(), "target-search");
  for (;;) {
    DetectionJob job;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || job_.has_value(); });
      if (stopping_) return;
      job = std::move(*job_);
      job_.reset();
      // Set under the same lock that empties job_, so wait() and idle() see no gap between them.
      busy_ = true;
      generation = generation_;
    }
    std::optional<DetectionResult> result;
    try {
      result = detector_.run(job);
    } catch (const std::exception& e) {
      // An OpenCV failure on one odd frame costs that search, not the app; the caller is told.
      result = DetectionResult{job.frame, {}, {}};
      result->failure = e.what();
      if (result->failure.empty()) result->failure = "search failed";
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (generation == generation_) result_ = std::move(result);
    }
    done_.notify_all();
  }
}

}  // namespace ovrenta
