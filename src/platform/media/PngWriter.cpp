/*
 * Encodes a picture once and writes the result to several files, directly or from a queue that one
 * worker thread empties. write() queues a job and wakes the worker, which encodes with the lock
 * released; finish() waits for an empty queue and an idle worker. One mutex guards the queue, both
 * flags and the failures.
 */
#include "platform/media/PngWriter.h"

#include <utility>

#include "platform/store/Files.h"

namespace ovrenta {

std::vector<std::string> writePngFiles(const Picture& picture,
                                       const std::vector<std::filesystem::path>& files,
                                       const std::string& what) {
  auto png = encodePng(picture);
  if (!png) return {what + ": " + png.error().message};
  std::vector<std::string> failed;
  // A file that fails does not keep the others from being written.
  for (const auto& file : files) {
    if (auto written = files::writeBytesAtomic(file, *png); !written)
      failed.push_back(what + ": " + written.error().message);
  }
  return failed;
}

PngWriter::PngWriter() : worker_([this] { run(); }) {}

PngWriter::~PngWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or the worker could check the flag, miss the notification and sleep on
    // while join() waits.
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void PngWriter::write(Picture picture, std::vector<std::filesystem::path> files, std::string what) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(picture), std::move(files), std::move(what)});
  }
  wake_.notify_one();
}

void PngWriter::finish() {
  std::unique_lock lock(mutex_);
  // The job in hand has already left the queue, so busy_ has to be checked too.
  done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::vector<std::string> PngWriter::takeFailures() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

void PngWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Jobs given before the writer is destroyed are still written.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    std::vector<std::string> failed = writePngFiles(job.picture, job.files, job.what);
    lock.lock();
    busy_ = false;
    failures_.insert(failures_.end(), failed.begin(), failed.end());
    if (jobs_.empty()) done_.notify_all();
  }
}

}  // namespace ovrenta
