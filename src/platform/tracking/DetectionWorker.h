#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/tracking/Detector.h"

namespace ovrenta {

// Runs detection on a thread of its own so the frame that asked for it never waits. It holds
// at most one job and one result: a new job is taken only when the last result was picked up,
// so the caller always gets the newest search it asked for.
class DetectionWorker {
 public:
  DetectionWorker();
  ~DetectionWorker();
  DetectionWorker(const DetectionWorker&) = delete;
  DetectionWorker& operator=(const DetectionWorker&) = delete;

  // False when a job is still running or its result is waiting.
  bool submit(DetectionJob job);
  std::optional<DetectionResult> take();
  bool idle() const;
  // Waits for the job queued or running to finish (its result then waits for take()).
  void wait();
  // Drops what is queued and what is running; its result will never be handed out.
  void cancel();

 private:
  void run();

  Detector detector_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::optional<DetectionJob> job_;
  std::optional<DetectionResult> result_;
  bool busy_ = false;
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  std::thread thread_;
};

}  // namespace ovrenta
