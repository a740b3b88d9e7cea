#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/Picture.h"

namespace ovrenta {

// Encodes `picture` as PNG once and writes it whole to each of `files`; "what: reason" for each
// failure, none when all is written.
std::vector<std::string> writePngFiles(const Picture& picture,
                                       const std::vector<std::filesystem::path>& files,
                                       const std::string& what);

// Encodes pictures as PNG and writes each whole to its files (savePng's temporary file and
// rename), on a thread of its own: deflating a full screen takes several frames' time, and the
// frame that takes a capture must not wait for it. Jobs run in the order given. Failures are
// kept for the frame loop to log, as the log belongs to the main thread. Destruction waits for
// the jobs given.
class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // `what` starts the failure's line ("screen capture shot.png").
  void write(Picture picture, std::vector<std::filesystem::path> files, std::string what);
  // Returns once every job given so far is done.
  void finish();
  // "what: reason" for each job that failed since the last call.
  std::vector<std::string> takeFailures();

 private:
  struct Job {
    Picture picture;
    std::vector<std::filesystem::path> files;
    std::string what;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<std::string> failures_;
  // Last, so that it starts when everything it uses is made.
  std::thread worker_;
};

}  // namespace ovrenta
